#pragma once

// The three channels of an X-Y table (RUN and ANALYZE). Stored desktops name
// them "x" (the rows), "y" (the columns) and "c", the reverse of the creation
// dialogs, where "Select x channel" sets the columns.
enum XYMapAxis : int {
    XYMapAxis_rows = 0,    // vertical header, label left of the table ("left")
    XYMapAxis_columns = 1, // horizontal header, label above the table ("bottom")
    XYMapAxis_value = 2    // cell contents and colours
};
