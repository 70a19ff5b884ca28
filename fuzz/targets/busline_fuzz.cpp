// The bus line path: a received line through Base64 and the decipher, and any
// text through the cipher, the splitter and the message builder.
#include <cstdint>

#include "busmessage.h"
#include "codepage.h"
#include "fuzzcheck.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

const WireCodec &codec() {
  static const WireCodec c;
  return c;
}

// A message rebuilt from the fields of any text keeps its five header fields
// (cut to 35) and its data (cut to 255), and ends with the closing empty field.
void checkBuild(const QStringList &f) {
  const QString data = fieldAt(f, 5);
  const QStringList out =
      splitMessage(BuildMessage(fieldAt(f, 0), fieldAt(f, 1), fieldAt(f, 2), fieldAt(f, 3), fieldAt(f, 4), data));
  FUZZ_CHECK(out.size() == 7 && out.last().isEmpty(), out.join('^'));
  for (int i = 0; i < 5; ++i) FUZZ_CHECK(out[i] == fieldAt(f, i).left(kBusHeaderMax), out[i]);
  FUZZ_CHECK(out[5] == data.left(kBusDataMax), out[5]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

  // As a line from the wire: what the server and every client do first.
  if (const auto text = codec().decode(bytes)) splitMessage(*text);

  // As the plain text of a message.
  const QString plain = fromCp1252(bytes);
  const QByteArray line = codec().encode(plain);
  FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'), QStringLiteral("line break inside a wire line"));
  FUZZ_CHECK(codec().decode(line) == plain, plain);
  FUZZ_CHECK(codec().decipher(codec().encipher(bytes)) == bytes, plain);

  checkBuild(splitMessage(plain));
  return 0;
}
