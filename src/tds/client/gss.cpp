// Kerberos V5 through libgssapi-krb5: default initiator credentials of the
// current user, the target imported as a Kerberos principal name, mutual
// authentication and sequence detection.
#include "tds/client/gss.h"
#include "tds/gss_library.h"

#include <memory>

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>

namespace tds::client {

namespace {

// Gathers the library's text for both codes into one line, joined by ": ". The minor code is
// looked up only when it is nonzero, and a failed lookup ends that code's part while keeping what
// was gathered before it.
std::string status_text(OM_uint32 major, OM_uint32 minor) {
    std::string out;
    auto append = [&out](OM_uint32 code, int type) {
        // One code may have several messages: the library advances ctx with each call and sets it
        // back to 0 after the last, so it must start at 0.
        OM_uint32 ctx = 0;
        do {
            OM_uint32 m = 0;
            gss_buffer_desc buf = GSS_C_EMPTY_BUFFER;
            if (GSS_ERROR(gss_display_status(&m, code, type, GSS_C_NO_OID, &ctx, &buf))) break;
            if (!out.empty()) out += ": ";
            out.append(static_cast<const char*>(buf.value), buf.length);
            gss_release_buffer(&m, &buf);
        } while (ctx != 0);
    };
    append(major, GSS_C_GSS_CODE);
    if (minor) append(minor, GSS_C_MECH_CODE);
    return out;
}

// The lengths count the bytes without the literal's closing zero, so a changed string needs its
// length changed too.
gss_OID_desc kKrb5Mech = {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")};
gss_OID_desc kKrb5Principal = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02\x01")};

// Owns the handles of one login. Use it by reference or shared_ptr only, since a copy would
// release the same handles twice.
struct Krb5 {
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    gss_name_t target = GSS_C_NO_NAME;
    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
    ~Krb5() {
        OM_uint32 m = 0;
        if (ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&m, &ctx, GSS_C_NO_BUFFER);
        if (target != GSS_C_NO_NAME) gss_release_name(&m, &target);
        if (cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&m, &cred);
    }
};

std::expected<std::vector<std::uint8_t>, std::string> krb5_step(Krb5& k, const std::vector<std::uint8_t>& input) {
    OM_uint32 minor = 0;
    gss_buffer_desc in{input.size(), const_cast<std::uint8_t*>(input.data())};
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    // The first call finds ctx empty and creates the context; later calls carry on with the same
    // one through k.ctx. An empty input is passed as no buffer at all, which is what a first call
    // requires.
    OM_uint32 major = gss_init_sec_context(&minor, k.cred, &k.ctx, k.target, &kKrb5Mech,
                                           GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS,
                                           input.empty() ? GSS_C_NO_BUFFER : &in, nullptr, &out, nullptr, nullptr);
    if (GSS_ERROR(major)) {
        gss_release_buffer(&minor, &out);
        return std::unexpected(status_text(major, minor));
    }
    // The library allocated the token, so its bytes are copied before the buffer goes back through
    // gss_release_buffer. A zero length gives an empty vector.
    std::vector<std::uint8_t> token(static_cast<std::uint8_t*>(out.value),
                                    static_cast<std::uint8_t*>(out.value) + out.length);
    gss_release_buffer(&minor, &out);
    return token;
}

}  // namespace

GssLayer krb5_gss_layer() {
    return [](const std::string& spn) -> std::expected<GssContext, std::string> {
        if (auto why = tds::gss::library_error()) return std::unexpected(*why);
        // Shared, because the std::function in GssContext needs a copyable callable. Copies of
        // step therefore advance one context, and an early return below still releases whatever
        // was acquired.
        auto k = std::make_shared<Krb5>();
        OM_uint32 minor = 0;
        gss_OID_set_desc mechs{1, &kKrb5Mech};
        OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE, &k->cred,
                                           nullptr, nullptr);
        if (GSS_ERROR(major)) return std::unexpected(status_text(major, minor));
        gss_buffer_desc name{spn.size(), const_cast<char*>(spn.data())};
        major = gss_import_name(&minor, &name, &kKrb5Principal, &k->target);
        if (GSS_ERROR(major)) return std::unexpected(status_text(major, minor));
        return GssContext{[k](const std::vector<std::uint8_t>& input) { return krb5_step(*k, input); }};
    };
}

GssLayer& gss_layer() {
    // Built on first use and handed out by reference, so assigning to the result changes the layer
    // for later callers. Nothing here guards that assignment against concurrent use.
    static GssLayer layer = krb5_gss_layer();
    return layer;
}

}  // namespace tds::client
