#pragma once

// How a statement sent for its effect (an update, a script, a COMMIT)
// ended, read under the same hold of the session as the statement: another
// user of the session cannot change it in between.
struct UpdateOutcome
{
    bool ok = false;
    // It went out and the connection was lost before its answer came: it
    // may have run (a COMMIT may have been made).
    bool answerLost = false;
    // The server's (or the client library's) number of the error that ended
    // it; 0 on success or when it is not known.
    unsigned int errorCode = 0;

    explicit operator bool() const { return ok; }
};
