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

// Any text parses into a message that gives the text back. A message rebuilt
// from its fields keeps its five header fields (cut to 35) and its first data
// item (cut to 255), and ends with the closing empty item.
void checkBuild(const QString &text) {
  const BusMessage m = BusMessage::parse(text);
  FUZZ_CHECK(m.text() == text, text);
  const QString data = m.dataAt(0);
  const BusMessage out = BusMessage::parse(BuildMessage(m.kind, m.receiver, m.sender, m.via, m.flag, data));
  FUZZ_CHECK(out.hasHeader() && out.data.size() == 2 && out.data.last().isEmpty(), out.text());
  FUZZ_CHECK(out.kind == m.kind.left(kBusHeaderMax) && out.receiver == m.receiver.left(kBusHeaderMax) &&
                 out.sender == m.sender.left(kBusHeaderMax) && out.via == m.via.left(kBusHeaderMax) &&
                 out.flag == m.flag.left(kBusHeaderMax),
             out.text());
  FUZZ_CHECK(out.dataAt(0) == data.left(kBusDataMax), out.dataAt(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

  // As a line from the wire: what the server and every client do first.
  if (const auto text = codec().decode(bytes)) BusMessage::parse(*text);

  // As the plain text of a message.
  const QString plain = fromCp1252(bytes);
  const QByteArray line = codec().encode(plain);
  FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'), QStringLiteral("line break inside a wire line"));
  FUZZ_CHECK(codec().decode(line) == plain, plain);
  FUZZ_CHECK(codec().decipher(codec().encipher(bytes)) == bytes, plain);

  checkBuild(plain);
  return 0;
}
