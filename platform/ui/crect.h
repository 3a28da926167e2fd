// CRect: an integer rectangle (left, top, right, bottom), as the platform's
// window interfaces pass it. Minimal form; the user-interface layer extends it.
#pragma once

class CRect {
public:
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    CRect() = default;
    CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
};
