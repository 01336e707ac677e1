#pragma once
// The longest text each element of each post may hold. The query server
// checks every post against it before its handler runs: a post with a longer
// text is refused as a whole, saying which field and how long it may be, and
// nothing of it is stored. The bounds lie above what the client's editors let
// an operator type, so that a record saved back as it was loaded passes.
// An element the table does not name gets DefaultMaxChars.

#include <QString>

namespace fieldbounds {

constexpr int DefaultMaxChars = 255;

// The longest text of `element` (lower case) in a post of `type` (upper case).
int maxChars(const QString &type, const QString &element);

// Empty when every text of the envelope's body is within its bound, else
// what the poster is told ("单位名称不能超过200个字").
QString refusal(const QString &type, const QString &envelopeXml);

} // namespace fieldbounds
