// The deletion's scratch-file lines. Any line read back is either refused or
// gives values that write and read back the same; any values written come
// back exactly, on one line with no quote, comma or line break but the
// format's own.
//
// Input: "P" and a line to read (without its CR LF); or "V", a separator
// byte, and values separated by it (so that any byte can be in a value).

#include "accounts/dump_file.h"
#include "fuzz_check.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

void read_line(QByteArrayView line) {
    const std::optional<QStringList> values = zc::parse_dump_line(line);
    if (!values)
        return;
    FUZZ_CHECK(!values->isEmpty());
    const QByteArray again = zc::dump_line(*values);
    FUZZ_CHECK(zc::parse_dump_line(QByteArrayView(again).chopped(2)) == values);
}

void write_values(const QStringList& values) {
    const QByteArray line = zc::dump_line(values);
    FUZZ_CHECK(line.endsWith("\r\n"));
    const QByteArrayView body = QByteArrayView(line).chopped(2);
    FUZZ_CHECK(!body.contains('\r') && !body.contains('\n'));
    FUZZ_CHECK(body.count('"') == 2 * values.size());
    FUZZ_CHECK(body.count(',') == values.size() - 1);
    FUZZ_CHECK(zc::parse_dump_line(body) == values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.size() >= 1 && input[0] == 'P') {
        read_line(input.sliced(1));
    } else if (input.size() >= 2 && input[0] == 'V') {
        QStringList values;
        for (const QByteArray& value : input.sliced(2).toByteArray().split(input[1]))
            values.append(QString::fromLatin1(value));
        write_values(values);
    }
    return 0;
}
