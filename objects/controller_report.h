#pragma once
// Problems in an object's data that the learner has to mend (a state that
// names nothing, an animation that cannot be played, a part that cannot be
// made): every controller tells them the same way, in a message box, and
// keeps the line in the diagnostic trace as well.

void ReportControllerProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));
