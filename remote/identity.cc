#include "remote/identity.h"

#include "remote/error.h"
#include "remote/fingerprint.h"
#include "remote/io.h"
#include "remote/known_hosts.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Far above any private key: a bigger file is not one.
constexpr size_t kMaxKeyFile = 64 << 10;

const char openssh_begin[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
const char openssh_end[] = "-----END OPENSSH PRIVATE KEY-----";
const char magic[] = "openssh-key-v1";  // and its terminating zero byte

// Takes the length-prefixed string at the front of bytes.
bool take_string(std::string& bytes, std::string& value)
{
    if (bytes.size() < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = size_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (size > bytes.size() - 4)
        return false;
    value = bytes.substr(4, size);
    bytes.erase(0, 4 + size);
    return true;
}

TKeyFileInfo openssh_info(const std::string& text, size_t begin)
{
    const size_t end = text.find(openssh_end, begin);
    if (end == std::string::npos)
        return {false, false, ""};
    std::string body;
    for (size_t i = begin + sizeof openssh_begin - 1; i < end; ++i)
        if (!std::isspace(static_cast<unsigned char>(text[i])))
            body += text[i];
    std::string bytes = unbase64(body), cipher, kdf, kdf_options, public_key;
    if (bytes.compare(0, sizeof magic, magic, sizeof magic) != 0)
        return {false, false, ""};
    bytes.erase(0, sizeof magic);
    if (!take_string(bytes, cipher) || !take_string(bytes, kdf) ||
        !take_string(bytes, kdf_options) || bytes.size() < 4)
        return {false, false, ""};
    bytes.erase(0, 4);  // the number of keys: one in every file ssh-keygen writes
    if (!take_string(bytes, public_key))
        return {false, false, ""};
    return {true, cipher != "none", blob_type(public_key)};
}

}  // namespace

TKeyFileInfo key_file_info(const std::string& text)
{
    if (size_t begin = text.find(openssh_begin); begin != std::string::npos)
        return openssh_info(text, begin);
    static const struct {
        const char* label;
        const char* type;
    } pem[] = {{"-----BEGIN RSA PRIVATE KEY-----", "ssh-rsa"},
               {"-----BEGIN EC PRIVATE KEY-----", "ecdsa"},
               {"-----BEGIN DSA PRIVATE KEY-----", "ssh-dss"},
               {"-----BEGIN PRIVATE KEY-----", ""},
               {"-----BEGIN ENCRYPTED PRIVATE KEY-----", ""}};
    for (const auto& format : pem)
        if (text.find(format.label) != std::string::npos)
            return {true, text.find("ENCRYPTED") != std::string::npos, format.type};
    return {false, false, ""};
}

TIdentity read_identity(const std::string& path, bool have_passphrase)
{
    const std::string failed = "Unable to read the key " + path + ": ";
    const TFd fd = open_to_read(path);
    if (!fd)
        throw TUError(TCode::local_file, failed + std::strerror(errno));
    std::string text;
    try {
        text = read_all(fd.get(), kMaxKeyFile);
    } catch (const TSysError& e) {
        throw TUError(TCode::local_file, failed + std::strerror(e.error));
    }
    const TKeyFileInfo info = key_file_info(text);
    if (text.size() > kMaxKeyFile || !info.is_key)
        throw TUError(TCode::local_file, failed + "not a private key in OpenSSH's or PEM format");
    if (info.encrypted && !have_passphrase)
        throw TUError(TCode::local_file, failed + "it is locked and BF2_KEY_PASSPHRASE is not set");
    return {path, std::move(text), info.type};
}
