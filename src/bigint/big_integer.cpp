#include "corvale/bigint/big_integer.hpp"

#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace corvale {

static_assert(sizeof(__mpz_struct) == 2 * sizeof(int) + sizeof(void*));

namespace {

// GMP would abort when memory runs out, and an exception cannot cross its C
// frames. Do what operator new does instead: run the program's new handler
// (its out-of-memory stop, which flushes what the run has written and never
// returns) and retry; with no handler installed, end the run plainly.
void waitForMemory() {
  if (std::new_handler handler = std::get_new_handler()) {
    handler();
    return;
  }
  std::fputs("out of memory\n", stderr);
  std::exit(1);
}
void* gmpAlloc(size_t n) {
  void* p;
  while (!(p = std::malloc(n))) waitForMemory();
  return p;
}
void* gmpRealloc(void* p, size_t, size_t n) {
  void* q;
  while (!(q = std::realloc(p, n))) waitForMemory();
  return q;
}
void gmpFree(void* p, size_t) { std::free(p); }

struct GmpSetup {
  GmpSetup() { mp_set_memory_functions(gmpAlloc, gmpRealloc, gmpFree); }
} const gmpSetup;
}  // namespace

namespace {
mpz_ptr at(unsigned char* storage) { return std::launder(reinterpret_cast<mpz_ptr>(storage)); }
mpz_srcptr at(const unsigned char* storage) {
  return std::launder(reinterpret_cast<mpz_srcptr>(storage));
}
// Begins the lifetime of an mpz_t in the storage; GMP then initialises it.
mpz_ptr make(unsigned char* storage) { return new (storage) __mpz_struct; }
}  // namespace

#define Z at(z_)
#define CZ(x) at((x).z_)

BigInteger::BigInteger() { mpz_init(make(z_)); }

BigInteger::BigInteger(std::int64_t v) {
  mpz_init(make(z_));
  // Through the magnitude so that the lowest value converts exactly.
  std::uint64_t mag = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
  mpz_import(Z, 1, 1, sizeof mag, 0, 0, &mag);
  if (v < 0) mpz_neg(Z, Z);
}

BigInteger::BigInteger(const BigInteger& other) { mpz_init_set(make(z_), CZ(other)); }

BigInteger::BigInteger(BigInteger&& other) noexcept {
  mpz_init(make(z_));  // GMP 6 init does not allocate
  mpz_swap(Z, at(other.z_));
}

BigInteger& BigInteger::operator=(const BigInteger& other) {
  if (this != &other) mpz_set(Z, CZ(other));
  return *this;
}

BigInteger& BigInteger::operator=(BigInteger&& other) noexcept {
  if (this != &other) mpz_swap(Z, at(other.z_));
  return *this;
}

BigInteger::~BigInteger() { mpz_clear(Z); }

BigInteger BigInteger::fromBytes(const unsigned char* bytes, std::size_t n) {
  BigInteger r;
  if (n) mpz_import(at(r.z_), n, 1, 1, 0, 0, bytes);
  return r;
}

BigInteger BigInteger::fromDecimal(const std::string& text) {
  // mpz_set_str would skip white space anywhere in the text; take only a sign
  // and digits, so that a typo in a test cannot quietly become another number.
  std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  bool valid = text.size() > start;
  for (std::size_t i = start; i < text.size() && valid; ++i)
    valid = text[i] >= '0' && text[i] <= '9';
  if (!valid) throw std::invalid_argument("not a decimal integer: " + text);
  BigInteger r;
  mpz_set_str(at(r.z_), text.c_str(), 10);
  return r;
}

bool BigInteger::negative() const { return mpz_sgn(CZ(*this)) < 0; }
bool BigInteger::isZero() const { return mpz_sgn(CZ(*this)) == 0; }

bool BigInteger::fitsInt64() const {
  return mpz_sizeinbase(CZ(*this), 2) <= 63 || compare(INT64_MIN) == 0;
}

std::int64_t BigInteger::toInt64() const {
  std::uint64_t mag = 0;
  size_t count = 0;
  mpz_export(&mag, &count, 1, sizeof mag, 0, 0, CZ(*this));
  return negative() ? std::int64_t(std::uint64_t(0) - mag) : std::int64_t(mag);
}

std::vector<std::uint32_t> BigInteger::magnitude() const {
  size_t words = (mpz_sizeinbase(CZ(*this), 2) + 31) / 32;
  std::vector<std::uint32_t> out(words ? words : 1, 0);
  size_t count = 0;
  mpz_export(out.data(), &count, -1, sizeof(std::uint32_t), 0, 0, CZ(*this));
  return out;
}

std::vector<unsigned char> BigInteger::magnitudeBytes() const {
  if (isZero()) return {};
  std::vector<unsigned char> out((mpz_sizeinbase(CZ(*this), 2) + 7) / 8);
  size_t count = 0;
  mpz_export(out.data(), &count, 1, 1, 0, 0, CZ(*this));
  out.resize(count);
  return out;
}

BigInteger& BigInteger::shl(unsigned bits) {
  mpz_mul_2exp(Z, Z, bits);
  return *this;
}

BigInteger& BigInteger::operator+=(std::int32_t n) {
  if (n >= 0)
    mpz_add_ui(Z, Z, static_cast<unsigned long>(n));
  else
    mpz_sub_ui(Z, Z, static_cast<unsigned long>(-static_cast<std::int64_t>(n)));
  return *this;
}

int BigInteger::compare(const BigInteger& other) const {
  int c = mpz_cmp(CZ(*this), CZ(other));
  return (c > 0) - (c < 0);
}

int BigInteger::compare(std::int64_t other) const {
  int c;
  if constexpr (sizeof(long) >= sizeof(std::int64_t))
    c = mpz_cmp_si(CZ(*this), static_cast<long>(other));  // no temporary: the order calls this often
  else
    c = mpz_cmp(CZ(*this), CZ(BigInteger(other)));
  return (c > 0) - (c < 0);
}

std::string BigInteger::toString() const {
  // mpz_sizeinbase may overstate by one; get_str writes the terminator.
  std::string s(mpz_sizeinbase(CZ(*this), 10) + 2, '\0');
  mpz_get_str(s.data(), 10, CZ(*this));
  s.resize(std::char_traits<char>::length(s.c_str()));
  return s;
}

#undef Z
#undef CZ

}  // namespace corvale
