// libssh is opened on first use, not at start-up: with OpenSSL under it, it
// cost a part of the start of a run that opens no tunnel (`--mcp`). Each
// function the program calls forwards to the library's own, looked up once
// when it is opened.
#include "db/ssh_library.h"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define SSH_FUNCTIONS(X) \
    X(ssh_send_keepalive) \
    X(ssh_channel_close) \
    X(ssh_channel_free) \
    X(ssh_channel_is_closed) \
    X(ssh_channel_is_eof) \
    X(ssh_channel_new) \
    X(ssh_channel_open_forward) \
    X(ssh_channel_read_nonblocking) \
    X(ssh_channel_send_eof) \
    X(ssh_channel_write) \
    X(ssh_connect) \
    X(ssh_disconnect) \
    X(ssh_event_add_session) \
    X(ssh_event_dopoll) \
    X(ssh_event_free) \
    X(ssh_event_new) \
    X(ssh_event_remove_session) \
    X(ssh_free) \
    X(ssh_get_error) \
    X(ssh_get_fd) \
    X(ssh_get_poll_flags) \
    X(ssh_get_server_publickey) \
    X(ssh_is_connected) \
    X(ssh_key_free) \
    X(ssh_new) \
    X(ssh_options_set) \
    X(ssh_pki_export_pubkey_base64) \
    X(ssh_pki_import_privkey_base64) \
    X(ssh_set_blocking) \
    X(ssh_string_free_char) \
    X(ssh_userauth_agent) \
    X(ssh_userauth_password) \
    X(ssh_userauth_publickey)
// clang-format on

LAZY_LIBRARY(SSH_FUNCTIONS, "libssh.so.4", "libssh")

}  // namespace

namespace db::ssh {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace db::ssh

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
int ssh_channel_close(ssh_channel a0) { return api().ssh_channel_close(a0); }
void ssh_channel_free(ssh_channel a0) { api().ssh_channel_free(a0); }
int ssh_channel_is_closed(ssh_channel a0) { return api().ssh_channel_is_closed(a0); }
int ssh_channel_is_eof(ssh_channel a0) { return api().ssh_channel_is_eof(a0); }
ssh_channel ssh_channel_new(ssh_session a0) { return api().ssh_channel_new(a0); }
int ssh_channel_open_forward(ssh_channel a0, const char *a1, int a2, const char *a3, int a4) { return api().ssh_channel_open_forward(a0, a1, a2, a3, a4); }
int ssh_channel_read_nonblocking(ssh_channel a0, void *a1, uint32_t a2, int a3) { return api().ssh_channel_read_nonblocking(a0, a1, a2, a3); }
int ssh_channel_send_eof(ssh_channel a0) { return api().ssh_channel_send_eof(a0); }
int ssh_channel_write(ssh_channel a0, const void *a1, uint32_t a2) { return api().ssh_channel_write(a0, a1, a2); }
int ssh_connect(ssh_session a0) { return api().ssh_connect(a0); }
void ssh_disconnect(ssh_session a0) { api().ssh_disconnect(a0); }
int ssh_event_add_session(ssh_event a0, ssh_session a1) { return api().ssh_event_add_session(a0, a1); }
int ssh_event_dopoll(ssh_event a0, int a1) { return api().ssh_event_dopoll(a0, a1); }
void ssh_event_free(ssh_event a0) { api().ssh_event_free(a0); }
ssh_event ssh_event_new() { return api().ssh_event_new(); }
int ssh_event_remove_session(ssh_event a0, ssh_session a1) { return api().ssh_event_remove_session(a0, a1); }
void ssh_free(ssh_session a0) { api().ssh_free(a0); }
const char *ssh_get_error(void *a0) { return api().ssh_get_error(a0); }
socket_t ssh_get_fd(ssh_session a0) { return api().ssh_get_fd(a0); }
int ssh_get_poll_flags(ssh_session a0) { return api().ssh_get_poll_flags(a0); }
int ssh_get_server_publickey(ssh_session a0, ssh_key *a1) { return api().ssh_get_server_publickey(a0, a1); }
int ssh_is_connected(ssh_session a0) { return api().ssh_is_connected(a0); }
void ssh_key_free(ssh_key a0) { api().ssh_key_free(a0); }
ssh_session ssh_new() { return api().ssh_new(); }
int ssh_options_set(ssh_session a0, enum ssh_options_e a1, const void *a2) { return api().ssh_options_set(a0, a1, a2); }
int ssh_pki_export_pubkey_base64(const ssh_key a0, char **a1) { return api().ssh_pki_export_pubkey_base64(a0, a1); }
int ssh_pki_import_privkey_base64(const char *a0, const char *a1, ssh_auth_callback a2, void *a3, ssh_key *a4) { return api().ssh_pki_import_privkey_base64(a0, a1, a2, a3, a4); }
void ssh_set_blocking(ssh_session a0, int a1) { api().ssh_set_blocking(a0, a1); }
void ssh_string_free_char(char *a0) { api().ssh_string_free_char(a0); }
int ssh_userauth_agent(ssh_session a0, const char *a1) { return api().ssh_userauth_agent(a0, a1); }
int ssh_userauth_password(ssh_session a0, const char *a1, const char *a2) { return api().ssh_userauth_password(a0, a1, a2); }
int ssh_userauth_publickey(ssh_session a0, const char *a1, const ssh_key a2) { return api().ssh_userauth_publickey(a0, a1, a2); }
int ssh_send_keepalive(ssh_session session) { return api().ssh_send_keepalive(session); }

#pragma GCC visibility pop
