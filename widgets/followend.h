#pragma once
// A log view that follows its end: while the operator has it at its last
// line, new lines keep it there, also while it is hidden (on a page not
// shown), and it shows its last line when it shows again. Scrolled up by
// the operator it stays where it is until the operator goes back to the
// end (Ctrl+End, or the bar dragged down).
//
// Event loop's thread only.

class QAbstractScrollArea;

void FollowEnd(QAbstractScrollArea *view);
