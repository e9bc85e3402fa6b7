// release-server: a stand-in for the release website on 127.0.0.1, for tests, the demo and benchmarks.
//
// It builds one release (a name, an image, SHA256SUMS with the image line, SHA256SUMS.sig signed
// with a key it generates at start) and serves the website's paths below its base URL:
//   /releases/latest-iso, /releases/latest          the release name and a line feed
//   /releases/NAME/SHA256SUMS                       "{sha256}  veruzir-NAME-x86_64.iso\n"
//   /releases/NAME/SHA256SUMS.sig                   "keyname:base64" of the signature and a line feed
//   /releases/NAME/veruzir-NAME-x86_64.iso          the image (GET and HEAD), streamed
// The signature is Ed25519 over "krel-catalog-v1:" and the lowercase hex SHA-256 of the SHA256SUMS text.
//
// On standard output, one per line and then flushed, it prints:
//   base=http://127.0.0.1:PORT   (https:// with --https)
//   key=NAME:BASE64              the entry for ORVEL_STICK_KEY
//   ca=PATH                      with --https: the CA file for SSL_CERT_FILE
//   name=, url=, size=, sha256=  the release, its image URL and size, and the image's digest
//   ready
// It runs until it is killed or, when its standard input is a pipe, until that pipe closes.
//
// The switches are in `usage` below, which --help prints.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

namespace {

constexpr const char* usage = R"(Usage: release-server [SWITCH...]
Serves a signed release on 127.0.0.1 until it is killed or its standard input, a pipe, closes.

Switches (PATH is a request path such as /releases/latest-iso; each may be given more than once
where that makes sense):
  --port N               listen on port N (default 0: a free port)
  --https DIR            serve HTTPS; a CA and a certificate for 127.0.0.1 are written into DIR
  --name NAME            the release name (default 1.0); not checked, so tests can serve bad names
  --image FILE           serve this file as the image
  --size N               a generated image of N bytes (default 1048576), bytes from --seed and offset
  --seed N               the generator's seed (default 1)
  --sha256 HEX           the image's digest, taken as given instead of hashing the image at start
  --key-name NAME        the name of the signing key (default krel-test)
  --sign-name NAME       the signer name written into SHA256SUMS.sig (default: the key's name)
  --other-key            sign with a second generated key, not the one printed as key=
  --sig-template TEXT    SHA256SUMS.sig as TEXT with {name} and {sig} replaced (default "{name}:{sig}\n")
  --sums TEXT            SHA256SUMS as TEXT with {sha256} and {iso} replaced (signed like the default)
  --crlf                 the default SHA256SUMS with CR LF line ends
  --body PATH=TEXT       answer PATH with status 200 and TEXT (overrides the built-in answer)
  --status PATH=CODE     answer PATH with status CODE and an empty body (GET and HEAD)
  --redirects N          the image URL redirects N times (302) before the image is served
  --redirect PATH=N      PATH redirects N times before its answer
  --drop-after N         the image body ends (connection closed) after N bytes
  --rate N               the image body is sent at about N bytes per second
  --no-length            the image is sent chunked, without Content-Length (GET and HEAD)
  --head-length TEXT     HEAD of the image answers with "Content-Length: TEXT" and no body
  --damage OFFSET        the served image has the byte at OFFSET changed; the sums keep the true digest
  --log FILE             append "METHOD PATH" and a line feed for every request, before it is answered
  --help                 print this text and exit
)";

// Ends the whole process with code 2, also when a request thread calls it through Image::read.
[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "release-server: %s\n", text.c_str());
    std::exit(2);
}

// The whole text must be decimal digits: from_chars takes no plus sign, minus sign or leading
// space for an unsigned type, "12x" stops before its end, and a value above 2^64 - 1 is reported
// as out of range.
std::uint64_t number(std::string_view text, std::string_view what)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty())
        fail(std::string(what) + " wants a number, not \"" + std::string(text) + "\"");
    return value;
}

// The caller chooses which '=' divides the text by passing its position. An empty path is refused,
// but an empty value is allowed: "/a=" gives "/a" and "".
std::pair<std::string, std::string> split_at(std::string_view text, std::size_t at, std::string_view what)
{
    if (at == std::string_view::npos || at == 0)
        fail(std::string(what) + " wants PATH=VALUE");
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on after the inserted text, so a replacement that contains the placeholder
    // itself can't loop forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string hex(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string base64(const unsigned char* bytes, std::size_t size)
{
    // The length from libsodium counts the terminating zero, which the resize below cuts off
    // again: 32 bytes need 45 characters here and leave 44.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string sha256_hex(std::string_view data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return hex(digest, length);
}

// --- The image: a file, or bytes made from the seed and the offset alone ---

std::uint64_t mix(std::uint64_t x)
{
    // Every step can be undone, so two different inputs never give the same word.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Serves bytes by offset and keeps no read position, so several request threads can read one Image
// at the same time without a lock.
class Image {
public:
    // With a file, its size at this moment replaces the size argument, and the seed has no effect.
    Image(std::optional<std::string> file, std::uint64_t size, std::uint64_t seed) : m_seed(seed), m_size(size)
    {
        if (file) {
            m_fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st{};
            if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
                fail("can't open the image " + *file);
            m_size = static_cast<std::uint64_t>(st.st_size);
        }
    }

    [[nodiscard]] std::uint64_t size() const { return m_size; }

    // The true bytes at offset; a short count only at the end of the image.
    std::size_t read(std::uint64_t offset, char* out, std::size_t count) const
    {
        if (offset >= m_size)
            return 0;
        // Clamped before either source is read, so both loops below can rely on count bytes being
        // there.
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_size - offset));
        if (m_fd >= 0) {
            std::size_t done = 0;
            while (done < count) {
                // pread leaves the shared file offset alone, which keeps parallel requests apart.
                // It may return fewer bytes than asked for, hence the loop.
                const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
                // Zero means that the file has become shorter since it was opened. The size is
                // already promised to clients, so the server ends.
                if (n <= 0)
                    fail("can't read the image");
                done += static_cast<std::size_t>(n);
            }
            return count;
        }
        std::size_t done = 0;
        while (done < count) {
            const std::uint64_t at = offset + done;
            if (at % 8 == 0 && count - done >= 8) {
                // Whole words straight into the buffer: the common case, and the fast one.
                const std::size_t words = (count - done) / 8;
                for (std::size_t w = 0; w < words; ++w) {
                    // A word depends only on the seed and its index, so a byte is the same
                    // whatever pieces the image is read in. The digest and the served body rely on
                    // this.
                    const std::uint64_t word = mix(m_seed * 0x100000001b3ULL ^ (at / 8 + w));
                    std::memcpy(out + done + w * 8, &word, 8);
                }
                done += words * 8;
                continue;
            }
            const std::uint64_t word = mix(m_seed * 0x100000001b3ULL ^ (at / 8));
            // Handles the unaligned start and the short tail. At offset 13 with plenty left, the
            // word index is 1, skip is 5 and take is 3, which brings the next round to offset 16
            // and the fast path.
            const std::size_t skip = at % 8;
            const std::size_t take = std::min<std::size_t>(8 - skip, count - done);
            unsigned char bytes[8];
            // Lowest byte first, as memcpy lays a word out on a little-endian machine, so both
            // paths agree there.
            for (int i = 0; i < 8; ++i)
                bytes[i] = static_cast<unsigned char>(word >> (8 * i));
            std::memcpy(out + done, bytes + skip, take);
            done += take;
        }
        return count;
    }

    // Hashes the image in pieces of 1 MiB through read, so its size doesn't matter for memory. The
    // damage switch is applied later, in Site::send, and never shows up here.
    [[nodiscard]] std::string digest() const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
        std::vector<char> buffer(1 << 20);
        for (std::uint64_t offset = 0; offset < m_size;) {
            const std::size_t n = read(offset, buffer.data(), buffer.size());
            EVP_DigestUpdate(ctx.get(), buffer.data(), n);
            offset += n;
        }
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx.get(), digest, &length);
        return hex(digest, length);
    }

private:
    // A negative value means that the image is generated, not read from a file.
    int m_fd = -1;
    std::uint64_t m_seed = 1;
    std::uint64_t m_size = 0;
};

// --- The certificates for HTTPS ---

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key new_key()
{
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
    if (!key)
        fail("can't generate a TLS key");
    return key;
}

// Some values are computed, not literal: "hash" needs the subject's public key and "keyid" needs
// the issuer's key identifier. That is why both certificates go into the context.
void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1)
        fail("can't add a certificate extension");
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed CA certificate; otherwise the result is a server certificate
// signed with issuer_key. The caller keeps ownership of the keys and of the issuer.
Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial)
{
    Cert cert(X509_new(), X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, so a slightly slow clock doesn't reject it, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    // Must come before the extensions, because the subject key identifier is a hash of this key.
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                               -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // Copies the key identifier out of the issuer, so the CA certificate must already have its
        // own; the CA branch gets it from the line before the if.
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // TLS clients match an IP address against this entry, so the common name alone would not
        // do.
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last, because the signature covers everything set above.
    if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) == 0)
        fail("can't sign a certificate");
    return cert;
}

// Writes the certificate if there is one, otherwise the private key, unencrypted.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        fail("can't write " + path.string());
    const bool ok = cert != nullptr ? PEM_write_X509(out, cert) == 1
                                    : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose runs first in the condition, so the file is closed even after a failed write, and an
    // error that only appears on flushing is noticed too.
    if (std::fclose(out) != 0 || !ok)
        fail("can't write " + path.string());
}

// Writes ca.pem, server.pem and server-key.pem into dir; the CA's own key is never written.
void make_certificates(const std::filesystem::path& dir)
{
    // A failure here isn't reported at once; it surfaces when write_pem can't open its file.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    // The CA comes first, as its certificate and key are needed to issue the server's.
    const Key ca_key = new_key();
    const Cert ca = new_cert(ca_key.get(), "release-server test CA", nullptr, nullptr, 1);
    const Key server_key = new_key();
    const Cert server = new_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
    write_pem(dir / "ca.pem", ca.get(), nullptr);
    write_pem(dir / "server.pem", server.get(), nullptr);
    write_pem(dir / "server-key.pem", nullptr, server_key.get());
}

// --- The website ---

struct Options {
    int port = 0;
    std::optional<std::filesystem::path> https_dir;
    std::string name = "1.0";
    std::optional<std::string> image_file;
    std::uint64_t size = 1048576;
    std::uint64_t seed = 1;
    // When set, the image isn't hashed at start, and nothing checks that the digest fits the
    // image.
    std::optional<std::string> sha256;
    std::string key_name = "krel-test";
    // Falls back to key_name. A different value makes the signature file name a signer other than
    // the one in the key= line.
    std::optional<std::string> sign_name;
    bool other_key = false;
    std::string sig_template = "{name}:{sig}\n";
    std::optional<std::string> sums;
    bool crlf = false;
    std::map<std::string, std::string> bodies;
    std::map<std::string, int> statuses;
    std::map<std::string, int> redirects;
    int image_redirects = 0;
    std::optional<std::uint64_t> drop_after;
    // Bytes per second; zero means no limit.
    std::uint64_t rate = 0;
    bool no_length = false;
    std::optional<std::string> head_length;
    std::optional<std::uint64_t> damage;
    std::optional<std::string> log;
};

// When a switch with a single value is repeated, the last one wins.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i past the value it returns, so the loop doesn't read that value as a switch.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(std::string(arg) + " wants a value");
            return argv[++i];
        };
        if (arg == "--port") {
            o.port = static_cast<int>(number(value(), arg));
        } else if (arg == "--https") {
            o.https_dir = value();
        } else if (arg == "--name") {
            o.name = value();
        } else if (arg == "--image") {
            o.image_file = value();
        } else if (arg == "--size") {
            o.size = number(value(), arg);
        } else if (arg == "--seed") {
            o.seed = number(value(), arg);
        } else if (arg == "--sha256") {
            o.sha256 = value();
        } else if (arg == "--key-name") {
            o.key_name = value();
        } else if (arg == "--sign-name") {
            o.sign_name = value();
        } else if (arg == "--other-key") {
            o.other_key = true;
        } else if (arg == "--sig-template") {
            o.sig_template = value();
        } else if (arg == "--sums") {
            o.sums = value();
        } else if (arg == "--crlf") {
            o.crlf = true;
        } else if (arg == "--body") {
            const std::string v = value();
            // Splits at the first '=', so TEXT may contain more of them. insert keeps the earlier
            // entry when a path is given twice, unlike the assignments for status and redirect
            // below.
            o.bodies.insert(split_at(v, v.find('='), arg));
        } else if (arg == "--status") {
            const std::string v = value();
            // Splits at the last '=', so the path may contain one: "/a=b=404" answers "/a=b" with
            // 404.
            const auto [path, code] = split_at(v, v.rfind('='), arg);
            o.statuses[path] = static_cast<int>(number(code, arg));
        } else if (arg == "--redirect") {
            const std::string v = value();
            const auto [path, count] = split_at(v, v.rfind('='), arg);
            o.redirects[path] = static_cast<int>(number(count, arg));
        } else if (arg == "--redirects") {
            o.image_redirects = static_cast<int>(number(value(), arg));
        } else if (arg == "--drop-after") {
            o.drop_after = number(value(), arg);
        } else if (arg == "--rate") {
            o.rate = number(value(), arg);
        } else if (arg == "--no-length") {
            o.no_length = true;
        } else if (arg == "--head-length") {
            o.head_length = value();
        } else if (arg == "--damage") {
            o.damage = number(value(), arg);
        } else if (arg == "--log") {
            o.log = value();
        } else if (arg == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else {
            fail("unknown switch " + std::string(arg) + " (--help lists them)");
        }
    }
    return o;
}

// Prepares all its texts in the constructor and only reads them while answering. That lets request
// threads share one Site without a lock, so a change that makes handle modify a member would need
// one.
class Site {
public:
    // m_image is built from m_o, not from the parameter, which has been moved from by then. This
    // works because m_o is declared before m_image.
    explicit Site(Options options)
        : m_o(std::move(options)), m_image(m_o.image_file, m_o.size, m_o.seed)
    {
        m_iso = "veruzir-" + m_o.name + "-x86_64.iso";
        m_rel = "/releases/" + m_o.name;
        m_image_path = m_rel + "/" + m_iso;
        m_digest = m_o.sha256 ? *m_o.sha256 : m_image.digest();

        unsigned char secret[crypto_sign_SECRETKEYBYTES];
        // Needs sodium_init to have run, which main does before it makes the Site.
        crypto_sign_keypair(m_public, secret);
        if (m_o.sums) {
            m_sums = replace_all(replace_all(*m_o.sums, "{sha256}", m_digest), "{iso}", m_iso);
        } else {
            m_sums = m_digest + "  " + m_iso + (m_o.crlf ? "\r\n" : "\n");
        }
        if (m_o.other_key) {
            unsigned char other_public[crypto_sign_PUBLICKEYBYTES];
            // Replaces only the secret key. m_public keeps the first pair's key, so the signature
            // is well formed but doesn't verify against the printed key= entry.
            crypto_sign_keypair(other_public, secret);
        }
        // The signature is over the hash of the final sums text, so switches that change that text
        // still give a matching signature.
        const std::string message = "krel-catalog-v1:" + sha256_hex(m_sums);
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret);
        sodium_memzero(secret, sizeof secret);
        // The name goes in first and the result is searched again, so a signer name containing
        // {sig} would get the signature inserted as well.
        m_sig = replace_all(replace_all(m_o.sig_template, "{name}", m_o.sign_name.value_or(m_o.key_name)), "{sig}",
                            base64(signature, sizeof signature));
        if (m_o.log) {
            // With O_APPEND each line goes to the end of the file, also when request threads write
            // at the same time.
            m_log = ::open(m_o.log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (m_log < 0)
                fail("can't open the log " + *m_o.log);
        }
    }

    [[nodiscard]] std::string key_entry() const { return m_o.key_name + ":" + base64(m_public, sizeof m_public); }
    [[nodiscard]] const std::string& digest() const { return m_digest; }
    [[nodiscard]] const std::string& image_path() const { return m_image_path; }
    [[nodiscard]] const Options& options() const { return m_o; }
    [[nodiscard]] std::uint64_t size() const { return m_image.size(); }

    // The order decides which switch wins: a redirect comes before a fixed status, that before a
    // fixed body, and that before the built-in answers. Whatever is left gets a 404. The log line
    // is written first, so a client that has its answer can count on the attempt to log it having
    // been made.
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        if (m_log >= 0) {
            const std::string line = req.method + " " + req.path + "\n";
            if (::write(m_log, line.data(), line.size()) < 0) {
                // The log is for the tests; a lost line shows up there.
            }
        }
        std::string path = req.path;
        // Stays negative unless the path carries a hop count, which tells a first request from one
        // that is already following redirects.
        int hops_left = -1;
        // /redirect/K/PATH: K more hops before PATH itself is answered.
        if (path.rfind("/redirect/", 0) == 0) {
            // 10 is the length of "/redirect/". In "/redirect/2/releases/latest" the next slash is
            // at 11, so the count is 2 and the path becomes "/releases/latest".
            const auto slash = path.find('/', 10);
            if (slash != std::string::npos) {
                hops_left = std::atoi(path.substr(10, slash - 10).c_str());
                path = path.substr(slash);
            }
        }
        // For the image path a positive --redirects count takes precedence over a --redirect
        // entry.
        const int hops = path == m_image_path && m_o.image_redirects > 0 ? m_o.image_redirects : redirects_for(path);
        if (hops_left < 0)
            hops_left = hops;
        if (hops_left > 0) {
            res.status = 302;
            // The remaining count travels in the URL, so the server keeps no state per client.
            // With N = 2 a client is sent to /redirect/1/PATH, then to /redirect/0/PATH, where the
            // zero lets the real answer through.
            res.set_header("Location", "/redirect/" + std::to_string(hops_left - 1) + path);
            return;
        }
        if (const auto it = m_o.statuses.find(path); it != m_o.statuses.end()) {
            res.status = it->second;
            return;
        }
        if (const auto it = m_o.bodies.find(path); it != m_o.bodies.end())
            return text(res, it->second);
        if (path == "/releases/latest-iso" || path == "/releases/latest")
            return text(res, m_o.name + "\n");
        if (path == m_rel + "/SHA256SUMS")
            return text(res, m_sums);
        if (path == m_rel + "/SHA256SUMS.sig")
            return text(res, m_sig);
        if (path == m_image_path)
            return image(req, res);
        res.status = 404;
    }

private:
    [[nodiscard]] int redirects_for(const std::string& path) const
    {
        const auto it = m_o.redirects.find(path);
        return it == m_o.redirects.end() ? 0 : it->second;
    }

    static void text(httplib::Response& res, const std::string& body)
    {
        res.status = 200;
        res.set_content(body, "text/plain");
    }

    void image(const httplib::Request& req, httplib::Response& res)
    {
        res.status = 200;
        // The text is sent as given, even if it isn't a number or doesn't fit the image.
        if (req.method == "HEAD" && m_o.head_length) {
            res.set_header("Content-Length", *m_o.head_length);
            return;
        }
        // The library calls this while it writes the body, after handle has returned. So it
        // captures only this, and the Site has to outlive the server's requests.
        auto provide = [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return send(offset, length, sink);
        };
        if (m_o.no_length) {
            res.set_chunked_content_provider("application/octet-stream", [provide](std::size_t offset,
                                                                                   httplib::DataSink& sink) {
                // SIZE_MAX stands for "up to the end", as a chunked response has no length to pass
                // on.
                if (!provide(offset, SIZE_MAX, sink))
                    return false;
                return true;
            });
        } else if (m_image.size() == 0) {
            // A provider of length 0 would get neither a Content-Length nor a close, and the client
            // would wait for a body that never ends; an empty image is an empty body of length 0.
            res.set_content(std::string(), "application/octet-stream");
        } else {
            res.set_content_provider(static_cast<std::size_t>(m_image.size()), "application/octet-stream", provide);
        }
    }

    // One piece of the body from offset; false drops the connection.
    bool send(std::uint64_t offset, std::uint64_t length, httplib::DataSink& sink)
    {
        // SIZE_MAX is tested first, because adding it to a nonzero offset would wrap round and
        // give an end before the offset.
        const std::uint64_t end = std::min(m_image.size(), length == SIZE_MAX ? m_image.size() : offset + length);
        // A chunked body has to be ended explicitly with done; one with a known length ends when
        // the library has sent that many bytes.
        if (offset >= end) {
            if (m_o.no_length)
                sink.done();
            return true;
        }
        if (m_o.drop_after && offset >= *m_o.drop_after)
            return false;
        std::size_t piece = 256 * 1024;
        // Limited bodies go out in about twenty pieces a second: at 1000000 bytes per second a
        // piece is 50000 bytes and the wait below 50 ms. Below 20 the division gives 0, which the
        // clamp raises to one byte, because an empty piece would drop the connection.
        if (m_o.rate > 0)
            piece = static_cast<std::size_t>(std::clamp<std::uint64_t>(m_o.rate / 20, 1, piece));
        std::uint64_t stop = std::min<std::uint64_t>(end, offset + piece);
        // Cuts the piece off exactly at the limit. With a limit of 100000 the first unthrottled
        // piece is 100000 bytes instead of 262144, and the next call, at offset 100000, returns
        // false above.
        if (m_o.drop_after)
            stop = std::min(stop, std::max(offset, *m_o.drop_after));
        if (stop <= offset)
            return false;
        std::vector<char> buffer(static_cast<std::size_t>(stop - offset));
        m_image.read(offset, buffer.data(), buffer.size());
        // The offset counts from the start of the image, so only the piece that holds it is
        // touched. XOR with a nonzero value is sure to change the byte, and only this copy is
        // altered.
        if (m_o.damage && *m_o.damage >= offset && *m_o.damage < stop)
            buffer[static_cast<std::size_t>(*m_o.damage - offset)] ^= 0x5a;
        // Waits by the piece's real size, so a shorter last piece waits for less time.
        if (m_o.rate > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(buffer.size() * 1000000 / m_o.rate));
        return sink.write(buffer.data(), buffer.size());
    }

    // The order of these two matters, since members are initialised as declared and m_image reads
    // m_o.
    Options m_o;
    Image m_image;
    std::string m_iso, m_rel, m_image_path, m_digest, m_sums, m_sig;
    unsigned char m_public[crypto_sign_PUBLICKEYBYTES]{};
    int m_log = -1;
};

} // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (sodium_init() < 0)
        fail("can't start libsodium");
    // Bad switches, an unreadable image or an unusable log end the process here, before anything
    // is printed.
    Site site(parse(argc, argv));
    const Options& o = site.options();

    std::unique_ptr<httplib::Server> server;
    if (o.https_dir) {
        // The files must be on disk before the SSLServer is made, as it loads them by name.
        make_certificates(*o.https_dir);
        server = std::make_unique<httplib::SSLServer>((*o.https_dir / "server.pem").c_str(),
                                                      (*o.https_dir / "server-key.pem").c_str());
        if (!server->is_valid())
            fail("can't start the HTTPS server");
    } else {
        server = std::make_unique<httplib::Server>();
    }
    auto handler = [&site](const httplib::Request& req, httplib::Response& res) { site.handle(req, res); };
    // The library sends HEAD requests to the GET handlers too, so this one pattern covers both
    // methods for every path.
    server->Get(".*", handler);
    server->set_keep_alive_max_count(100);

    int port = o.port;
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        // Gives both ways of binding the same sign of failure for the check below.
        port = -1;
    }
    if (port <= 0)
        fail("can't listen on 127.0.0.1");

    const std::string base = (o.https_dir ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port);
    std::string lines = "base=" + base + "\n";
    lines += "key=" + site.key_entry() + "\n";
    // Made absolute, because the reader of this line may have another working directory.
    if (o.https_dir)
        lines += "ca=" + (std::filesystem::absolute(*o.https_dir) / "ca.pem").string() + "\n";
    lines += "name=" + o.name + "\n";
    lines += "url=" + base + site.image_path() + "\n";
    lines += "size=" + std::to_string(site.size()) + "\n";
    lines += "sha256=" + site.digest() + "\n";
    lines += "ready\n";

    // Listens on a second thread, since this one goes on to print the lines and watch standard
    // input.
    std::thread listener([&server] { server->listen_after_bind(); });
    std::fputs(lines.c_str(), stdout);
    // Output to a pipe is buffered in full, so without the flush a starter waiting for "ready"
    // would not see it.
    std::fflush(stdout);

    // A pipe on standard input ties the server's life to its starter; anything else is not watched.
    struct stat st{};
    if (::fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        char buffer[256];
        // What arrives is thrown away; only the end of the input matters.
        while (::read(0, buffer, sizeof buffer) > 0) {
        }
        // Leaves without running destructors. The listener is still running, and returning from
        // main would destroy a joinable thread, which calls std::terminate.
        std::_Exit(0);
    }
    listener.join();
    return 0;
}
