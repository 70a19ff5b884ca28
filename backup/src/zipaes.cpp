/*
 * Decrypts one AES entry piece by piece and authenticates it. start() must succeed before
 * decrypt(), as it sets both the cipher key and the HMAC key. Pieces may have any length but must
 * come in order, since Impl carries the counter and the keystream position from call to call.
 * Plain text is handed out before finish() has checked it, so the caller must discard it when
 * finish() returns false.
 */
#include "zipaes.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

namespace porvali::backup {

namespace {
constexpr int kIterations = 1000;
constexpr int kCheckSize = 2;
}  // namespace

struct ZipAesDecrypter::Impl {
  int keySize = 32;
  // ECB only encrypts the counter blocks: the library's own CTR mode counts big-endian, which
  // gives another keystream from the second block on.
  CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes;
  CryptoPP::HMAC<CryptoPP::SHA1> mac;
  CryptoPP::byte counter[16] = {};
  CryptoPP::byte stream[16] = {};
  int used = 16;  // bytes of `stream` already used

  // The counter block is a little-endian number that starts at 1.
  void nextBlock() {
    // A byte that wraps to 0 carries into the next: FF 00 becomes 00 01.
    for (CryptoPP::byte &b : counter)
      if (++b != 0) break;
    aes.ProcessData(stream, counter, sizeof stream);
    used = 0;
  }
};

ZipAesDecrypter::ZipAesDecrypter(int strength) : d_(std::make_unique<Impl>()) {
  d_->keySize = strength == 1 ? 16 : strength == 2 ? 24 : 32;
}

ZipAesDecrypter::~ZipAesDecrypter() = default;

int ZipAesDecrypter::headerSize() const { return d_->keySize / 2 + kCheckSize; }

bool ZipAesDecrypter::start(const QByteArray &password, const QByteArray &header) {
  if (header.size() != headerSize()) return false;
  const int saltSize = d_->keySize / 2;
  // AES key, HMAC key, then check value: 32 + 32 + 2 = 66 bytes for AES-256.
  QByteArray keys(2 * d_->keySize + kCheckSize, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1> kdf;
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte *>(keys.data()), size_t(keys.size()), 0,
                reinterpret_cast<const CryptoPP::byte *>(password.constData()), size_t(password.size()),
                reinterpret_cast<const CryptoPP::byte *>(header.constData()), size_t(saltSize), kIterations);
  const bool rightPassword = CryptoPP::VerifyBufsEqual(
      reinterpret_cast<const CryptoPP::byte *>(keys.constData() + 2 * d_->keySize),
      reinterpret_cast<const CryptoPP::byte *>(header.constData() + saltSize), kCheckSize);
  if (!rightPassword) return false;
  d_->aes.SetKey(reinterpret_cast<const CryptoPP::byte *>(keys.constData()), size_t(d_->keySize));
  d_->mac.SetKey(reinterpret_cast<const CryptoPP::byte *>(keys.constData() + d_->keySize), size_t(d_->keySize));
  return true;
}

void ZipAesDecrypter::decrypt(char *data, size_t size) {
  // The code covers the encrypted bytes, so this must precede the loop that overwrites them.
  d_->mac.Update(reinterpret_cast<const CryptoPP::byte *>(data), size);
  for (size_t i = 0; i < size; ++i) {
    if (d_->used == 16) d_->nextBlock();
    data[i] = char(CryptoPP::byte(data[i]) ^ d_->stream[d_->used++]);
  }
}

bool ZipAesDecrypter::finish(const QByteArray &code) {
  CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
  d_->mac.Final(digest);
  // The size test comes first because the comparison reads kCodeSize bytes; only the digest's
  // first 10 of 20 bytes count.
  return code.size() == kCodeSize &&
         CryptoPP::VerifyBufsEqual(digest, reinterpret_cast<const CryptoPP::byte *>(code.constData()), kCodeSize);
}

}  // namespace porvali::backup
