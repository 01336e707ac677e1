#pragma once
// Room for a window's caption. A dialog sized to its controls can be
// narrower than its caption in the title bar, where the window manager
// also puts an icon and buttons; the caption then shows cut
// ("设置··· 参数"). Used by the small dialogs when they are built.

class QLayout;
class QWidget;

// The width a window needs to show its caption whole in a title bar: the
// caption in a bold type of the application (the program's name for a
// window without one), plus the bar's icon and buttons.
int CaptionRoom(const QWidget *window);

// Makes `layout` (the window's own) at least CaptionRoom wide for the
// window's present caption.
void KeepCaptionWhole(QWidget *window, QLayout *layout);
