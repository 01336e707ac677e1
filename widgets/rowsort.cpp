#include "widgets/rowsort.h"

#include <QStringEncoder>

#include <cstring>

// Writes GBK sort keys byte for byte as GbkSortKey gives them: every byte
// from 'A' to 'Z' is folded to lower case, the second byte of a double-byte
// character included. GBK encodes character by character, so each character
// is encoded and folded once and its bytes kept; texts with characters that
// do not encode alone (surrogate pairs) are encoded whole.
class TextSortKeys::Maker {
public:
    void append(const QString &text, QByteArray &out)
    {
        const qsizetype start = out.size();
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                out.append(fold(char(u)));
                continue;
            }
            quint32 &m = bytes_[u];
            if (m == 0 && !c.isSurrogate()) {
                const QByteArray e = enc_.encode(QStringView(&c, 1));
                // Length in the top byte, up to two folded bytes below it.
                if (!e.isEmpty() && e.size() <= 2)
                    m = quint32(e.size()) << 24 | quint32(quint8(fold(e[0]))) << 8 |
                        (e.size() > 1 ? quint32(quint8(fold(e[1]))) : 0u);
            }
            if (m == 0) {
                // A character that does not encode alone: the whole text.
                out.truncate(start);
                const QByteArray whole = enc_.encode(text);
                for (char b : whole)
                    out.append(fold(b));
                return;
            }
            out.append(char((m >> 8) & 0xFF));
            if ((m >> 24) == 2)
                out.append(char(m & 0xFF));
        }
    }

private:
    static char fold(char b) { return b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b; }

    QStringEncoder enc_{"GBK", QStringConverter::Flag::Stateless};
    std::vector<quint32> bytes_ = std::vector<quint32>(0x10000, 0);
};

TextSortKeys::TextSortKeys(qsizetype expectedRows)
    : maker_(std::make_unique<Maker>())
{
    arena_.reserve(expectedRows * 12);
    keys_.reserve(size_t(expectedRows));
}

TextSortKeys::~TextSortKeys() = default;

void TextSortKeys::add(const QString &text)
{
    Key k;
    k.offset = quint32(arena_.size());
    maker_->append(text, arena_);
    k.length = quint32(arena_.size()) - k.offset;
    k.prefix = 0;
    const auto *p = reinterpret_cast<const uchar *>(arena_.constData() + k.offset);
    for (quint32 j = 0; j < 8; ++j)
        k.prefix = k.prefix << 8 | (j < k.length ? p[j] : 0u);
    keys_.push_back(k);
}

std::vector<int> TextSortKeys::order(Qt::SortOrder order) const
{
    std::vector<int> idx(keys_.size());
    std::iota(idx.begin(), idx.end(), 0);
    const char *base = arena_.constData();
    auto less = [&](int a, int b) {
        const Key &ka = keys_[size_t(a)];
        const Key &kb = keys_[size_t(b)];
        if (ka.prefix != kb.prefix)
            return ka.prefix < kb.prefix;
        const int c = std::memcmp(base + ka.offset, base + kb.offset, std::min(ka.length, kb.length));
        return c != 0 ? c < 0 : ka.length < kb.length;
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(idx.begin(), idx.end(), less);
    else
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return less(b, a); });
    return idx;
}
