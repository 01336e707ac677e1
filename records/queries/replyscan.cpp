/*
 * Reads GBK reply bytes directly for the plain, common form of a reply, taking the same steps as
 * the full reader in queryreader.cpp for root, list, item, field and status elements. Anything
 * outside that form makes it give up and return false: entities, comments, CDATA, processing
 * instructions, carriage returns in text it reads, namespaces, unusual names, undecodable bytes or
 * malformed tags. Rows go to `batch` as items finish. On giving up, run flushes what it holds and
 * reports how many items were handed over, so the full reader can skip them. Names, repeated field
 * values and GBK pairs are cached for the length of one scan.
 */
#include "records/queries/replyscan.h"

#include <QHash>
#include <QStringDecoder>

#include <cstring>

namespace qry {

namespace {

inline bool isSpace(uchar c)
{
    // These are the four XML white-space characters.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool isTrail(uchar c)
{
    // These are the GBK trail-byte ranges. A lead byte is one from 0x81 to 0xFE, as tested where
    // pairs are read.
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

// What the scanner knows about an element or attribute name (by its bytes).
struct NameInfo {
    bool valid = false;
    // The decoded name, compared with the reader's names.
    QString text;
    int field = -1;  // the reader's field index, or -1
    // True when the name equals the reader's itemName, compared exactly.
    bool item = false;
};

// One pass over the bytes: p_ moves from start_ to end_, stack_ holds the open elements, and the
// state members mirror the full reader's variables.
class Scanner {
public:
    // reader and batch are kept by reference and must outlive the scanner. A batchSize below 1
    // counts as 1.
    Scanner(const QByteArray &bytes, const ReaderDescription &reader,
            const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize)
        : start_(reinterpret_cast<const uchar *>(bytes.constData())), p_(start_), end_(p_ + bytes.size()),
          reader_(reader),
          batch_(batch), batchSize_(qMax(1, batchSize))
    {
        rows_.reserve(size_t(batchSize_));
    }

    // True when the whole reply was read.
    bool run(ReadOutcome *out, int *itemsDone)
    {
        // flush runs even when the scan gave up, so every finished item's row is handed over
        // before itemsDone is reported.
        const bool ok = scan();
        flush();
        *itemsDone = itemsDone_;
        out->rows = rowsDone_;
        // On giving up, status, resultCode and msg stay as the caller set them; the full reader
        // supplies them.
        if (ok) {
            out->status = ReadOutcome::Ok;
            out->resultCode = resultCode_.trimmed();
            out->msg = msg_.trimmed();
        }
        return ok;
    }

private:
    // An open element, held by the raw bytes of its name, so end tags are matched byte for byte.
    struct Open {
        const uchar *name;
        qsizetype size;
    };

    bool scan()
    {
        // A declaration is taken only at the very first byte. One anywhere else is met as "<?" and
        // refused.
        if (end_ - p_ >= 5 && std::memcmp(p_, "<?xml", 5) == 0 && !declaration())
            return false;
        while (p_ < end_) {
            const uchar *text = p_;
            bool cr = false;
            if (!skipText(&cr))
                return false;
            // Text between tags. Its checks run whether or not it is kept, and status text is
            // collected here.
            if (p_ > text && !characters(text, p_, cr))
                return false;
            if (p_ >= end_)
                break;
            // At a '<'.
            ++p_;
            if (p_ >= end_)
                return false;
            if (*p_ == '/') {
                ++p_;
                if (!endTag())
                    return false;
            } else if (*p_ == '?' || *p_ == '!') {
                // Comments, CDATA, DOCTYPE and processing instructions are left to the full
                // reader.
                return false;
            } else if (!startTag()) {
                return false;
            }
        }
        // The scan succeeds only when a root was opened and closed and nothing is left open, so
        // bytes that end inside an element are refused.
        return rootSeen_ && rootClosed_ && stack_.empty();
    }

    // <?xml version="1.0" encoding="…" standalone="…"?> at the very start.
    bool declaration()
    {
        p_ += 5;
        static const char *const names[] = {"version", "encoding", "standalone"};
        // next is the first attribute still allowed, so the three attributes can come only in this
        // order, each at most once, with version first.
        int next = 0;
        for (;;) {
            const uchar *ws = p_;
            while (p_ < end_ && isSpace(*p_))
                ++p_;
            if (end_ - p_ >= 2 && p_[0] == '?' && p_[1] == '>') {
                p_ += 2;
                // The declaration must hold at least version.
                return next > 0;
            }
            // Each attribute needs white space before it, and none may follow standalone.
            if (p_ == ws || next > 2)
                return false;
            const uchar *n = p_;
            while (p_ < end_ && ((*p_ >= 'a' && *p_ <= 'z')))
                ++p_;
            int which = -1;
            for (int i = next; i < 3 && which < 0; ++i)
                if (qsizetype(std::strlen(names[i])) == p_ - n && std::memcmp(n, names[i], size_t(p_ - n)) == 0)
                    which = i;
            if (which < 0 || (next == 0 && which != 0))
                return false;
            next = which + 1;
            uchar q;
            if (!valueStart(&q))
                return false;
            const uchar *v = p_;
            while (p_ < end_ && *p_ != q)
                ++p_;
            if (p_ >= end_)
                return false;
            const QByteArray value(reinterpret_cast<const char *>(v), p_ - v);
            ++p_;
            // Only version 1.0 is taken.
            if (which == 0 && value != "1.0")
                return false;
            if (which == 1) {
                // The encoding name must start with a letter and hold only letters, digits, '.',
                // '_' and '-'. The bytes are decoded as GBK whatever it names.
                if (value.isEmpty() || !((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
                    return false;
                for (char c : value)
                    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-'))
                        return false;
            }
            // standalone must be yes or no.
            if (which == 2 && value != "yes" && value != "no")
                return false;
        }
    }

    // Over "=" with spaces around it and the quote that opens a value.
    bool valueStart(uchar *quote)
    {
        // White space is allowed on both sides of '='. Either quote opens the value, and the same
        // quote must close it.
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_ || *p_ != '=')
            return false;
        ++p_;
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
            return false;
        *quote = *p_++;
        return true;
    }

    // Moves to the next '<' (or the end) over plain text.
    bool skipText(bool *cr)
    {
        while (p_ < end_) {
            const uchar c = *p_;
            // Stops with p_ on the '<', leaving the tag to the caller.
            if (c == '<')
                return true;
            if (c < 0x80) {
                // Entity and character references need the full reader.
                if (c == '&')
                    return false;
                if (c < 0x20) {
                    // A CR is allowed but noted, since XML turns CR LF into LF; text where it
                    // matters is then left to the full reader. Control characters other than tab
                    // and LF are refused.
                    if (c == '\r')
                        *cr = true;
                    else if (c != '\t' && c != '\n')
                        return false;
                }
                // "]]>" may not appear in character data. start_ bounds the look-back.
                if (c == '>' && p_ - start_ >= 2 && p_[-1] == ']' && p_[-2] == ']')
                    return false;
                ++p_;
                continue;
            }
            // A double-byte character needs a lead byte from 0x81 to 0xFE followed by a trail
            // byte. A lead byte as the last byte is refused.
            if (c == 0x80 || c == 0xFF || p_ + 1 >= end_ || !isTrail(p_[1]))
                return false;
            p_ += 2;
        }
        return true;
    }

    bool characters(const uchar *b, const uchar *e, bool cr)
    {
        // Outside the root only white space may stand, such as a line break after the end tag.
        if (stack_.empty()) {
            for (const uchar *q = b; q < e; ++q)
                if (!isSpace(*q))
                    return false;
            return true;
        }
        // Status text is kept at depth 2, as in the full reader. A CR there would be normalised by
        // XML, so the scan gives up.
        if (statusField_ >= 0 && depth() == 2) {
            if (cr)
                return false;
            QString t;
            if (!decode(b, e, t))
                return false;
            (statusField_ == 0 ? resultCode_ : msg_) += t;
        }
        return true;
    }

    int depth() const { return int(stack_.size()); }

    // A name up to a space, '/', '>' or '='.
    bool name(const uchar **b, qsizetype *size)
    {
        *b = p_;
        // '<' also ends a name, so "<a<b>" is refused by startTag rather than read as one name.
        while (p_ < end_ && !isSpace(*p_) && *p_ != '/' && *p_ != '>' && *p_ != '=' && *p_ != '<')
            ++p_;
        *size = p_ - *b;
        // Empty names are refused, as are names that run to the end of the bytes.
        return *size > 0 && p_ < end_;
    }

    const NameInfo &info(const uchar *b, qsizetype size)
    {
        // fromRawData looks the name up without copying. The stored key is a deep copy, since
        // these bytes belong to the reply.
        const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char *>(b), size);
        auto it = names_.constFind(key);
        if (it != names_.constEnd())
            return *it;
        NameInfo n;
        n.valid = validName(b, size, n.text);
        if (n.valid) {
            n.field = int(reader_.fields.lastIndexOf(n.text)); // as the full reader's table: the last wins
            n.item = n.text == reader_.itemName;
        }
        // The returned reference lives in the QHash and can move when a later insert grows the
        // table.
        return *names_.insert(QByteArray(key.constData(), key.size()), n);
    }

    // Letters, digits, '_', '.', '-' and the common ideographs: a form every
    // XML reader takes as a name.
    bool validName(const uchar *b, qsizetype size, QString &text)
    {
        // Names with colons, or with characters outside the set below, are refused and left to the
        // full reader.
        if (!decode(b, b + size, text) || text.isEmpty())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            // A name starts with a letter, '_' or an ideograph from U+4E00 to U+9FA5; digits, '.'
            // and '-' may follow.
            const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= 0x4E00 && u <= 0x9FA5);
            const bool more = (u >= '0' && u <= '9') || u == '.' || u == '-';
            if (!letter && (i == 0 || !more))
                return false;
        }
        return true;
    }

    bool startTag()
    {
        const uchar *nb;
        qsizetype ns;
        if (!name(&nb, &ns))
            return false;
        const NameInfo n = info(nb, ns); // a copy: the attributes' names may grow the table
        if (!n.valid)
            return false;
        // Attributes.
        struct Attr {
            const uchar *name;
            qsizetype nameSize;
            const uchar *value;
            const uchar *valueEnd;
        };
        // At most 16 attributes, held as pointers into the reply. A seventeenth is refused.
        Attr attrs[16];
        int attrCount = 0;
        bool selfClosing = false;
        for (;;) {
            const uchar *ws = p_;
            while (p_ < end_ && isSpace(*p_))
                ++p_;
            if (p_ >= end_)
                return false;
            if (*p_ == '>') {
                ++p_;
                break;
            }
            if (*p_ == '/') {
                if (p_ + 1 >= end_ || p_[1] != '>')
                    return false;
                p_ += 2;
                selfClosing = true;
                break;
            }
            // Attributes must be separated from the name, and from each other, by white space.
            if (p_ == ws || attrCount == 16)
                return false;
            Attr &a = attrs[attrCount];
            if (!name(&a.name, &a.nameSize) || !info(a.name, a.nameSize).valid)
                return false;
            // Namespace declarations are refused, as are attribute names repeated byte for byte,
            // which XML does not allow.
            if (a.nameSize >= 5 && std::memcmp(a.name, "xmlns", 5) == 0)
                return false;
            for (int i = 0; i < attrCount; ++i)
                if (attrs[i].nameSize == a.nameSize && std::memcmp(attrs[i].name, a.name, size_t(a.nameSize)) == 0)
                    return false;
            uchar q;
            if (!valueStart(&q))
                return false;
            a.value = p_;
            while (p_ < end_ && *p_ != q) {
                const uchar c = *p_;
                if (c < 0x80) {
                    // XML would turn a tab, LF or CR in a value into a space, and '<' and '&' need
                    // the full reader, so any of them is refused.
                    if (c < 0x20 || c == '<' || c == '&')
                        return false;
                    ++p_;
                } else {
                    if (c == 0x80 || c == 0xFF || p_ + 1 >= end_ || !isTrail(p_[1]))
                        return false;
                    p_ += 2;
                }
            }
            if (p_ >= end_)
                return false;
            a.valueEnd = p_++;
            ++attrCount;
        }

        // The element starts: the same steps as the full reader.
        if (rootClosed_)
            return false; // a second root
        // The element is pushed before depth is taken, so d counts it: the root is 1.
        stack_.push_back({nb, ns});
        const int d = depth();
        bool field = false;
        if (d == 1) {
            // Another root means the reply is not of the expected kind; the full reader then
            // reports OtherRoot.
            if (n.text.compare(QLatin1String("root"), Qt::CaseInsensitive) != 0)
                return false;
            rootSeen_ = true;
            if (reader_.rowsUnderRoot) {
                inList_ = true;
                listSeen_ = true;
            }
        } else {
            bool handled = false;
            if (d == 2) {
                if (reader_.readStatus) {
                    if (n.text == QLatin1String("resultCode"))
                        statusField_ = 0;
                    else if (n.text == QLatin1String("msg"))
                        statusField_ = 1;
                }
                // As in the full reader, only the root's first child can become the list; handled
                // stands for the full reader's continue.
                if (!reader_.rowsUnderRoot && !listSeen_) {
                    listSeen_ = true;
                    inList_ = n.text.compare(reader_.listName, Qt::CaseInsensitive) == 0;
                    handled = true;
                }
            }
            const int rowDepth = reader_.rowsUnderRoot ? 2 : 3;
            if (!handled && inList_ && d == rowDepth && !inItem_) {
                // Other elements at row depth are scanned but give nothing.
                if (n.item) {
                    inItem_ = true;
                    itemDepth_ = d;
                    row_ = QueryRow(int(reader_.fields.size()));
                    // Attribute values are taken in document order. Names that match no field are
                    // ignored.
                    if (reader_.attributes) {
                        for (int i = 0; i < attrCount; ++i) {
                            const NameInfo &an = info(attrs[i].name, attrs[i].nameSize);
                            if (an.field >= 0) {
                                QString v;
                                if (!fieldValue(an.field, attrs[i].value, attrs[i].valueEnd, v))
                                    return false;
                                row_.setField(an.field, v);
                            }
                        }
                    }
                }
            } else if (!handled && inItem_ && d == itemDepth_ + 1 && !reader_.attributes && n.field >= 0) {
                field = true;
            }
        }
        if (field) {
            // The field's text up to its own end tag; anything else inside
            // it is left to the full reader.
            QString value;
            // A self-closing field gives an empty value.
            if (!selfClosing) {
                const uchar *t = p_;
                bool cr = false;
                // The field's text must end at its own end tag. A nested element, a reference or a
                // CR makes the scan give up.
                if (!skipText(&cr) || cr || p_ >= end_)
                    return false;
                const uchar *te = p_;
                // Checks "</", then the exact name bytes, then only white space before '>'. With
                // the name plate, "</plateX>" fails at the '>' test.
                if (end_ - p_ < ns + 3 || p_[1] != '/' || std::memcmp(p_ + 2, nb, size_t(ns)) != 0)
                    return false;
                p_ += 2 + ns;
                while (p_ < end_ && isSpace(*p_))
                    ++p_;
                if (p_ >= end_ || *p_ != '>')
                    return false;
                ++p_;
                if (!fieldValue(n.field, t, te, value))
                    return false;
            }
            // The first non-empty value wins, as in the full reader.
            if (row_.field(n.field).isEmpty())
                row_.setField(n.field, value);
            // The field sits below depth 2 and is not an item, so closeElement would do nothing
            // here but pop it.
            stack_.pop_back();
            return true;
        }
        // An empty element such as <item/> ends at once, giving a row with empty fields.
        if (selfClosing)
            return closeElement();
        return true;
    }

    bool endTag()
    {
        const uchar *nb;
        qsizetype ns;
        if (!name(&nb, &ns))
            return false;
        while (p_ < end_ && isSpace(*p_))
            ++p_;
        if (p_ >= end_ || *p_ != '>')
            return false;
        ++p_;
        // An end tag is refused when nothing is open or when it does not match the innermost open
        // name byte for byte.
        if (stack_.empty())
            return false;
        const Open &top = stack_.back();
        if (top.size != ns || std::memcmp(top.name, nb, size_t(ns)) != 0)
            return false;
        return closeElement();
    }

    // The end of the innermost open element: the same steps as the full
    // reader.
    bool closeElement()
    {
        const int d = depth();
        if (d == 2)
            statusField_ = -1;
        if (inItem_ && d == itemDepth_) {
            inItem_ = false;
            // Every finished item is counted, accepted or not, to match the full reader's
            // skipItems.
            ++itemsPending_;
            if (!reader_.accept || reader_.accept(row_)) {
                rows_.push_back(std::move(row_));
                ++rowsPending_;
                if (int(rows_.size()) >= batchSize_)
                    flush();
            }
            // Gives row_ a defined empty state after the move.
            row_ = QueryRow();
        }
        if (d == 2 && !reader_.rowsUnderRoot)
            inList_ = false;
        stack_.pop_back();
        // Once the root closes, startTag refuses a second root.
        if (stack_.empty())
            rootClosed_ = true;
        return true;
    }

    void flush()
    {
        std::vector<QueryRow> part;
        part.swap(rows_);
        rows_.reserve(size_t(batchSize_));
        // Pending counts become done only here, when batch receives the rows, so itemsDone never
        // counts an item whose row was not handed over.
        itemsDone_ += itemsPending_;
        rowsDone_ += rowsPending_;
        itemsPending_ = 0;
        rowsPending_ = 0;
        batch_(std::move(part));
    }

    // A field's value. Values that repeat in a field (plates, kinds,
    // companies, places) are kept once and shared by the rows, which saves
    // most of the rows' memory; a field whose values mostly differ stops
    // being looked up after its first rows.
    bool fieldValue(int field, const uchar *b, const uchar *e, QString &out)
    {
        if (size_t(field) >= shared_.size())
            shared_.resize(size_t(field) + 1);
        Shared &s = shared_[size_t(field)];
        // Values over 64 bytes are decoded each time and never kept.
        if (!s.on || e - b > 64)
            return decode(b, e, out);
        const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char *>(b), e - b);
        ++s.lookups;
        const auto it = s.values.constFind(key);
        if (it != s.values.constEnd()) {
            ++s.hits;
            // The QString shares the stored text, so repeated values use one copy.
            out = *it;
            return true;
        }
        if (!decode(b, e, out))
            return false;
        // This is tested on misses only. After 1024 lookups with fewer than half hits, the table
        // is dropped for good. A time field whose values all differ turns off at its 1024th
        // lookup, while a plate field with 50 plates over 3000 rows stays on.
        if (s.lookups >= 1024 && s.hits * 2 < s.lookups) {
            s.on = false;
            s.values = {};
        } else {
            s.values.insert(QByteArray(key.constData(), key.size()), out);
        }
        return true;
    }

    // GBK bytes already checked for whole pairs. Plain ASCII is taken as it
    // is; each double-byte character is looked up once and kept.
    bool decode(const uchar *b, const uchar *e, QString &out)
    {
        const qsizetype n = e - b;
        qsizetype ascii = 0;
        // Finds the leading ASCII run; an all-ASCII value is built in one step.
        while (ascii < n && b[ascii] < 0x80)
            ++ascii;
        if (ascii == n) {
            out = QString::fromLatin1(reinterpret_cast<const char *>(b), n);
            return true;
        }
        // n characters is an upper bound, since each pair gives one character. "AB" followed by
        // one pair is 4 bytes and 3 characters, and the text is then cut to k.
        out.resize(n);
        QChar *o = out.data();
        qsizetype k = 0;
        for (const uchar *q = b; q < e;) {
            if (*q < 0x80) {
                o[k++] = QChar(char16_t(*q++));
                continue;
            }
            const quint16 pair = quint16(q[0] << 8 | q[1]);
            char16_t &u = table_[pair];
            // 0 marks a pair not yet looked up, and 0xFFFF marks one that is refused.
            if (u == 0) {
                const QString one = decoder_.decode(QByteArrayView(reinterpret_cast<const char *>(q), 2));
                // A pair is taken only when it decodes to exactly one character that is neither
                // the replacement character nor half of a surrogate pair.
                u = one.size() == 1 && one.at(0).unicode() != 0xFFFD && !one.at(0).isSurrogate()
                        ? one.at(0).unicode()
                        : char16_t(0xFFFF);
            }
            // An undecodable pair makes the caller give up.
            if (u == 0xFFFF)
                return false;
            o[k++] = QChar(u);
            q += 2;
        }
        out.truncate(k);
        return true;
    }

    // Kept for the "]]>" look-back in skipText.
    const uchar *const start_;
    const uchar *p_;
    const uchar *const end_;
    const ReaderDescription &reader_;
    const std::function<void(std::vector<QueryRow> &&)> &batch_;
    const int batchSize_;

    // Per field index: the shared values and the counts that decide whether sharing stays on.
    struct Shared {
        QHash<QByteArray, QString> values;
        int lookups = 0;
        int hits = 0;
        bool on = true;
    };
    std::vector<Shared> shared_;
    std::vector<Open> stack_;
    QHash<QByteArray, NameInfo> names_;
    // One entry per possible byte pair, 65536 in all.
    std::vector<char16_t> table_ = std::vector<char16_t>(0x10000, 0);
    // Stateless, so each two-byte lookup decodes on its own.
    QStringDecoder decoder_{"GBK", QStringConverter::Flag::Stateless};

    bool rootSeen_ = false;
    bool rootClosed_ = false;
    bool inList_ = false;
    bool listSeen_ = false;
    bool inItem_ = false;
    int itemDepth_ = 0;
    // 0 inside resultCode, 1 inside msg, -1 otherwise.
    int statusField_ = -1;
    QString resultCode_;
    QString msg_;
    QueryRow row_;
    std::vector<QueryRow> rows_;
    // Items and accepted rows since the last flush. The done counts hold those already handed to
    // batch.
    int itemsPending_ = 0;
    int rowsPending_ = 0;
    int itemsDone_ = 0;
    int rowsDone_ = 0;
};

} // namespace

bool ScanReply(const QByteArray &gbk, const ReaderDescription &reader,
               const std::function<void(std::vector<QueryRow> &&)> &batch, int batchSize, ReadOutcome *out,
               int *itemsDone)
{
    // One scanner per reply, so its caches live only for this call.
    Scanner s(gbk, reader, batch, batchSize);
    return s.run(out, itemsDone);
}

} // namespace qry
