/*
 * Converts an item's anchor between its stored pair of numbers and a pixel point, and between
 * either and axis coordinates. The meaning of the pair depends on the position type: pixels, a
 * fraction of the plotting area, an offset from its top left corner, or coordinates on the axes.
 * pixelPoint() and setPixelPoint() are inverse to each other apart from the loss of fractions, and
 * setType() chains them to change the type without moving the anchor. A new type therefore needs a
 * branch in both. Axes and plotting area are held as plain pointers, and which of them must be set
 * depends on the type.
 */
#include "basekit/plot/zritem.h"

#include <climits>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"

int PixelToInt(double v) {
  // NaN has to be caught first, since it compares false with both limits and would reach the cast.
  // Casting NaN or a value outside the int range is undefined behaviour in C++.
  if (std::isnan(v)) return 0;
  if (v >= double(INT_MAX)) return INT_MAX;
  if (v <= double(INT_MIN)) return INT_MIN;
  return int(v);
}

// Axis positions are truncated through PixelToInt(), while the other types use roundToInt(): an
// axis result of 249.9 becomes 249, whereas a stored pixel of 10.5 becomes 11.
CPoint CZRItemPosition::pixelPoint() const {
  switch (m_eType) {
    case PixelPosition:
      return CPoint(roundToInt(m_dKey), roundToInt(m_dValue));
    case ReservedPosition:
      MY_ASSERT(false);
      break;
    case RectRatioPosition:
      MY_ASSERT(m_pAxisRect != nullptr);
      return CPoint(roundToInt(m_dKey * m_pAxisRect->width() + m_pAxisRect->left()),
                    roundToInt(m_dValue * m_pAxisRect->height() + m_pAxisRect->top()));
    case AxesPosition: {
      double x = 0, y = 0;
      if (m_pKeyAxis && m_pValueAxis) {
        // The key axis alone decides the layout when both axes are set: if it is vertical, the key
        // determines y and the value determines x.
        if (m_pKeyAxis->orientation() == Horizontal) {
          x = m_pKeyAxis->coordToPixel(m_dKey);
          y = m_pValueAxis->coordToPixel(m_dValue);
        } else {
          y = m_pKeyAxis->coordToPixel(m_dKey);
          x = m_pValueAxis->coordToPixel(m_dValue);
        }
      } else if (m_pValueAxis) {
        // With a single axis, only the coordinate along that axis is converted. The other stored
        // number is used directly as a pixel, which lets an item follow the curve in one direction
        // and stay fixed in the other.
        if (m_pValueAxis->orientation() == Horizontal) {
          x = m_pValueAxis->coordToPixel(m_dValue);
          y = m_dKey;
        } else {
          y = m_pValueAxis->coordToPixel(m_dValue);
          x = m_dKey;
        }
      } else if (m_pKeyAxis) {
        if (m_pKeyAxis->orientation() == Horizontal) {
          x = m_pKeyAxis->coordToPixel(m_dKey);
          y = m_dValue;
        } else {
          y = m_pKeyAxis->coordToPixel(m_dKey);
          x = m_dValue;
        }
      } else {
        MY_ASSERT(false);
      }
      return CPoint(PixelToInt(x), PixelToInt(y));
    }
    case RectOffsetPosition:
      MY_ASSERT(m_pAxisRect != nullptr);
      return CPoint(roundToInt(m_dKey + m_pAxisRect->left()), roundToInt(m_dValue + m_pAxisRect->top()));
  }
  return CPoint(0, 0);
}

// Stores the pair that makes pixelPoint() return p under the current type. The branches mirror
// those of pixelPoint() and must be changed together with them.
void CZRItemPosition::setPixelPoint(const CPoint& p) {
  switch (m_eType) {
    case PixelPosition:
      m_dKey = p.x;
      m_dValue = p.y;
      break;
    case ReservedPosition:
      MY_ASSERT(false);
      break;
    case RectRatioPosition: {
      MY_ASSERT(m_pAxisRect != nullptr);
      const int dx = p.x - m_pAxisRect->left(), dy = p.y - m_pAxisRect->top();
      // A plotting area without width would mean a division by zero, so the fraction becomes 0.
      // The cast keeps the fraction: 20 of 40 pixels is 0.5, where dividing integers would give 0.
      m_dKey = m_pAxisRect->width() != 0 ? double(dx) / m_pAxisRect->width() : 0;
      m_dValue = m_pAxisRect->height() != 0 ? double(dy) / m_pAxisRect->height() : 0;
      break;
    }
    case AxesPosition:
      if (m_pKeyAxis && m_pValueAxis) {
        if (m_pKeyAxis->orientation() == Horizontal) {
          m_dKey = m_pKeyAxis->pixelToCoord(p.x);
          m_dValue = m_pValueAxis->pixelToCoord(p.y);
        } else {
          m_dKey = m_pKeyAxis->pixelToCoord(p.y);
          m_dValue = m_pValueAxis->pixelToCoord(p.x);
        }
      } else if (m_pValueAxis) {
        if (m_pValueAxis->orientation() == Horizontal) {
          m_dValue = m_pValueAxis->pixelToCoord(p.x);
          m_dKey = p.y;
        } else {
          m_dValue = m_pValueAxis->pixelToCoord(p.y);
          m_dKey = p.x;
        }
      } else if (m_pKeyAxis) {
        if (m_pKeyAxis->orientation() == Horizontal) {
          m_dKey = m_pKeyAxis->pixelToCoord(p.x);
          m_dValue = p.y;
        } else {
          m_dKey = m_pKeyAxis->pixelToCoord(p.y);
          m_dValue = p.x;
        }
      } else {
        MY_ASSERT(false);
      }
      break;
    case RectOffsetPosition:
      MY_ASSERT(m_pAxisRect != nullptr);
      m_dKey = p.x - m_pAxisRect->left();
      m_dValue = p.y - m_pAxisRect->top();
      break;
  }
}

// Returns 1 when key and value were filled in and leaves both untouched otherwise. AxesPosition
// hands out the stored pair and needs no axes; the other types need both, and the two relative
// types also need the plotting area.
int CZRItemPosition::getAxesCoords(double& key, double& value) const {
  switch (m_eType) {
    case AxesPosition:
      key = m_dKey;
      value = m_dValue;
      return 1;
    case PixelPosition:
      MY_ASSERT(m_pKeyAxis && m_pValueAxis);
      key = m_pKeyAxis->pixelToCoord(m_dKey);
      value = m_pValueAxis->pixelToCoord(m_dValue);
      return 1;
    case RectRatioPosition:
      MY_ASSERT(m_pAxisRect && m_pKeyAxis && m_pValueAxis);
      key = m_pKeyAxis->pixelToCoord(m_dKey * m_pAxisRect->width() + m_pAxisRect->left());
      value = m_pValueAxis->pixelToCoord(m_dValue * m_pAxisRect->height() + m_pAxisRect->top());
      return 1;
    case RectOffsetPosition:
      MY_ASSERT(m_pAxisRect && m_pKeyAxis && m_pValueAxis);
      key = m_pKeyAxis->pixelToCoord(m_dKey + m_pAxisRect->left());
      value = m_pValueAxis->pixelToCoord(m_dValue + m_pAxisRect->top());
      return 1;
    default:
      MY_ASSERT(false);
  }
  return 0;
}

// Both ends of a range count as visible. An axis that is not set imposes no limit, so an anchor
// with neither axis is visible. Types other than pixels and axis coordinates trigger the
// assertion.
bool CZRItemPosition::visiableTest() const {
  switch (m_eType) {
    case PixelPosition:
      if (m_pKeyAxis && (m_dKey < 0 || m_dKey > m_pKeyAxis->axisRectPixelSize())) return false;
      if (m_pValueAxis && (m_dValue < 0 || m_dValue > m_pValueAxis->axisRectPixelSize())) return false;
      return true;
    case AxesPosition:
      if (m_pKeyAxis && !m_pKeyAxis->range().contains(m_dKey)) return false;
      if (m_pValueAxis && !m_pValueAxis->range().contains(m_dValue)) return false;
      return true;
    default:
      MY_ASSERT(false);
  }
  return false;
}

void CZRItemPosition::setType(PositionType t) {
  if (t == m_eType) return;
  // Both axes are required for the carry-over, although pixelPoint() can work with just one.
  const bool axesMissing = !(m_pKeyAxis && m_pValueAxis);
  bool carry = true;
  if ((m_eType == AxesPosition || t == AxesPosition) && axesMissing) carry = false;
  const auto needsRect = [](PositionType x) { return x == RectRatioPosition || x == RectOffsetPosition; };
  if ((needsRect(m_eType) || needsRect(t)) && !m_pAxisRect) carry = false;
  // Without the means to convert, only the type changes. The stored numbers stay and take on the
  // meaning of the new type, so the caller should set new coordinates.
  if (!carry) {
    m_eType = t;
    return;
  }
  // Must be computed before m_eType changes, because pixelPoint() reads the stored pair according
  // to the current type. The detour through whole pixels drops fractions.
  const CPoint p = pixelPoint();
  m_eType = t;
  setPixelPoint(p);
}
