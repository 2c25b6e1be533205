#pragma once
// The map as a screen reader reads it: the view is a list whose entries are
// the map items in CtlName order, each named by its caption and its
// category ("Grand Hotel（酒店宾馆）"), placed where the item shows on the
// screen, focused when the keyboard has chosen it. Items of a hidden layer
// are there too, marked invisible.

class MapView;

namespace mapaccess {

// Makes the accessibility layer build the map's view this way; once.
void install();
// The view's chosen item has changed: a screen reader follows the focus.
void selectionChanged(MapView *view);

} // namespace mapaccess
