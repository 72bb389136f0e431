#pragma once

// What the remote control may set on the absorber panel: the three targets
// of "SET" and of the remote-value rows.
enum class BrakeRemoteTarget { brakePower, roadSpeed, engineSpeed };

// The remote steps of the panel's active target: a fine step is one step of
// its editor, a rough step ten.
enum class BrakeRemoteStep { roughUp, fineUp, fineDown, roughDown };
