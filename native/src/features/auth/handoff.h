#pragma once
// Browser sign-in: a one-time S256 proof ties the hand-off that `auth_begin` registers with
// the service to the deep link "quorvi-desktop://auth/complete?id=…" that finishes it.
#include <optional>
#include <string>
#include <string_view>

#include "features/auth/mod.h"

namespace quorvi::features::auth {

// URL-safe Base64 without padding.
std::string base64url(std::string_view bytes);
// 32 random bytes, encoded: 43 characters; none when the random source fails.
std::optional<keychain::SecretString> make_verifier();
// The S256 challenge of a verifier: Base64url(SHA-256(verifier)).
std::string s256_challenge(std::string_view verifier);
// 43 characters of A–Z, a–z, 0–9, "-" and "_".
bool valid_handoff_id(std::string_view id);

// The hand-off id of a completion link, or none for any other URL.
std::optional<std::string> completion_link_id(std::string_view url);

Result<Json> auth_begin(shell::App& app, Auth& auth);

struct Exchange {
  enum class Kind { NoResponse, Pending, Refused, Invalid, Ticket };
  Kind kind = Kind::NoResponse;
  keychain::SecretString ticket;
};
// Trades the hand-off's proof for a sign-in ticket.
Exchange exchange_handoff(const Client& client, const std::string& api_base, const Handoff& handoff,
                          std::chrono::milliseconds timeout);
// Signs the library in with the ticket (which is wiped) and stores the account.
Result<Account> activate_clerk_session(Auth& auth, keychain::SecretString ticket);
// The locked part of a completion: none when the link matched nothing or the service is not
// finished yet (no event), otherwise the outcome to broadcast.
std::optional<Result<Account>> complete_sign_in(shell::App& app, Auth& auth, const std::string& id);

}  // namespace quorvi::features::auth
