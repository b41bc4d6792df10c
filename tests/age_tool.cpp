// SPDX-License-Identifier: Apache-2.0
// The age library as a command, for the tests that exchange messages with other age software:
//   age_tool keygen                      the secret key and the recipient, one a line
//   age_tool encrypt RECIPIENT armor|binary         standard input to standard output
//   age_tool encrypt-passphrase PASSPHRASE LOGN armor|binary
//   age_tool decrypt KEY                 standard input to standard output
//   age_tool decrypt-passphrase PASSPHRASE
// A failure prints its step number and reason on standard error and exits with status 1.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "age/age.h"

namespace {

int Failed(const tarnel::AgeFailure& failure) {
  std::cerr << "age_tool: step " << static_cast<int>(failure.step) << ": " << failure.reason
            << "\n";
  return 1;
}

std::string ReadAll() {
  return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

int Write(const std::string& bytes) {
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
  return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  tarnel::AgeFailure failure;
  std::string out;
  if (args.size() == 1 && args[0] == "keygen") {
    tarnel::AgeIdentity identity;
    if (!tarnel::GenerateAgeIdentity(&identity, &failure)) return Failed(failure);
    return Write(identity.secretKey + "\n" + identity.recipient + "\n");
  }
  if (args.size() == 3 && args[0] == "encrypt") {
    if (!tarnel::EncryptToRecipient(ReadAll(), args[1], args[2] == "armor", &out, &failure))
      return Failed(failure);
    return Write(out);
  }
  if (args.size() == 4 && args[0] == "encrypt-passphrase") {
    if (!tarnel::EncryptWithPassphrase(ReadAll(), args[1], std::stoi(std::string(args[2])),
                                       args[3] == "armor", &out, &failure))
      return Failed(failure);
    return Write(out);
  }
  if (args.size() == 2 && args[0] == "decrypt") {
    tarnel::AgeIdentity identity;
    if (!tarnel::ParseAgeIdentity(args[1], &identity, &failure) ||
        !tarnel::DecryptWithIdentity(ReadAll(), identity, &out, &failure))
      return Failed(failure);
    return Write(out);
  }
  if (args.size() == 2 && args[0] == "decrypt-passphrase") {
    if (!tarnel::DecryptWithPassphrase(ReadAll(), args[1], &out, &failure)) return Failed(failure);
    return Write(out);
  }
  std::cerr << "usage: age_tool keygen | encrypt RECIPIENT armor|binary | encrypt-passphrase "
               "PASSPHRASE LOGN armor|binary | decrypt KEY | decrypt-passphrase PASSPHRASE\n";
  return 2;
}
