#include "common/pinyin.h"

#include "common/gbk.h"

#include <array>

namespace {

// Second-level characters (lead bytes 0xD8..0xF7, trail bytes 0xA1..0xFE),
// one letter each in code order.
constexpr char kLevel2Letters[] =
#include "common/pinyin_table.inc"
    ;
constexpr int kLevel2Count = 3008;
static_assert(sizeof(kLevel2Letters) == kLevel2Count + 1, "second-level table must hold 3008 letters");

// First-level characters are ordered by reading, so each letter covers one
// range of codes (row * 100 + position). Each entry is the first code of a
// letter's range; the range ends where the next one starts.
struct Level1Range {
    int first;
    char letter;
};
constexpr std::array<Level1Range, 23> kLevel1 = {{
    {1601, 'A'}, {1637, 'B'}, {1833, 'C'}, {2078, 'D'}, {2274, 'E'}, {2302, 'F'},
    {2433, 'G'}, {2594, 'H'}, {2787, 'J'}, {3106, 'K'}, {3212, 'L'}, {3472, 'M'},
    {3635, 'N'}, {3722, 'O'}, {3730, 'P'}, {3858, 'Q'}, {4027, 'R'}, {4086, 'S'},
    {4390, 'T'}, {4558, 'W'}, {4684, 'X'}, {4925, 'Y'}, {5249, 'Z'},
}};
constexpr int kLevel1Last = 5589;

char level1Letter(int code)
{
    char letter = kLevel1.front().letter;
    for (const Level1Range &r : kLevel1) {
        if (code < r.first)
            break;
        letter = r.letter;
    }
    return letter;
}

// Blanks and control characters (every byte up to 0x20) off both ends. GBK
// trail bytes are never that low, so no character is cut in half.
QByteArrayView trimmedBytes(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    return text.sliced(begin, end - begin);
}

QByteArray initials(QByteArrayView text, bool keepAscii)
{
    QByteArray result;
    const QByteArrayView trimmed = trimmedBytes(text);
    if (trimmed.isEmpty())
        return result;

    // A "0" pads the last pair of an odd-length text; with an even length
    // it is left over and never read.
    QByteArray padded = trimmed.toByteArray();
    padded.append('0');
    result.reserve(padded.size());
    for (qsizetype i = 0; i + 1 < padded.size(); i += 2) {
        const QByteArrayView pair(padded.constData() + i, 2);
        if (static_cast<unsigned char>(pair[0]) < 0x80) {
            if (!keepAscii)
                break;
            result.append(pair);
        } else {
            result.append(GetPinyinInitialGbk(pair));
        }
    }
    return result;
}

} // namespace

QByteArray GetPinyinInitialGbk(QByteArrayView ch)
{
    if (ch.isEmpty())
        return QByteArrayLiteral("?");
    if (ch.size() == 1)
        return ch.toByteArray();

    const int b1 = static_cast<unsigned char>(ch[0]);
    const int b2 = static_cast<unsigned char>(ch[1]);
    const int code = (b1 - 160) * 100 + (b2 - 160);
    if (code >= kLevel1.front().first && code <= kLevel1Last)
        return QByteArray(1, level1Letter(code));

    // Everything else goes through the second-level table's index; pairs
    // outside rows 56..87 (symbols, ASCII, the unassigned tail of row 55)
    // fall outside 1..3008 and give "?". GBK extension characters are not
    // treated apart: they get whatever their bytes index.
    const int index = (b1 - 216) * 94 + (b2 - 160);
    if (index >= 1 && index <= kLevel2Count)
        return QByteArray(1, kLevel2Letters[index - 1]);
    return QByteArrayLiteral("?");
}

QString GetPinyinInitial(const QString &ch)
{
    return gbk::decode(GetPinyinInitialGbk(gbk::encode(ch)));
}

QByteArray GetPinyinInitialsGbk(QByteArrayView text)
{
    return initials(text, false);
}

QString GetPinyinInitials(const QString &text)
{
    return gbk::decode(GetPinyinInitialsGbk(gbk::encode(text)));
}

QByteArray GetPinyinInitialsKeepAsciiGbk(QByteArrayView text)
{
    return initials(text, true);
}

QString GetPinyinInitialsKeepAscii(const QString &text)
{
    return gbk::decode(GetPinyinInitialsKeepAsciiGbk(gbk::encode(text)));
}
