#pragma once

#include <QString>

// What a step of data code came to (an export, a load, a calculation, a
// batch over files), returned to its caller instead of told in a box from
// inside the step: a step may run in a worker, in a batch over many runs or
// while a run starts or stops, where a modal box must not open. The GUI
// caller tells it after the step (`tell`), a remote or batch caller passes
// the text on.
struct StepOutcome {
    enum class Kind {
        done,      // as asked; `text` may still hold a notice (nothing to do, say)
        cancelled, // the operator stopped it; nothing was changed
        failed,    // not done: `text` says why, naming the run, file or project
    };
    Kind kind = Kind::done;
    // For the operator, in the system's own words; empty when there is nothing to say.
    QString text;

    static StepOutcome ok(const QString& notice = QString()) { return {Kind::done, notice}; }
    static StepOutcome cancelledBy(const QString& text) { return {Kind::cancelled, text}; }
    static StepOutcome failure(const QString& why) { return {Kind::failed, why}; }

    bool done() const { return kind == Kind::done; }
    explicit operator bool() const { return done(); }
    // A cancel or a notice is no error: it is told as information.
    bool isError() const { return kind == Kind::failed; }

    // Shows `text` in a box after the step ("Error" for a failure, "Info"
    // otherwise); nothing when there is nothing to say. GUI thread only.
    void tell() const;
};
