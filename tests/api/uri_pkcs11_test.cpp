// O endereço pkcs11: (RFC 7512) de um certificado em token: uma tabela de endereços aceitos, com o que cada um pede,
// e dos recusados (malformados, com atributo que não sabemos conferir, com o PIN).
#include "api/uri_pkcs11.h"

#include <gtest/gtest.h>

#include "api/certificado.h"

namespace quorvex::api {
namespace {

// Expected fields are in the order token, manufacturer, model, serial, object, id, type, and {}
// marks one the address does not ask for. Escapes are decoded after splitting: %3b stays inside
// the value "Aço;Ferro" instead of starting another attribute. The id is raw bytes, so %00 is
// expected as a one-byte string, built by length because a plain literal would end at the zero. An
// uppercase scheme, an empty segment and unknown query attributes are accepted.
TEST(UriPkcs11, AceitosComOQueCadaUmPede) {
    struct Caso {
        const char* uri;
        UriPkcs11 esperado;
    } casos[] = {
        {"pkcs11:token=EMPRESA%20A3;serial=0a88;id=%0A%01;type=cert",
         {"EMPRESA A3", {}, {}, "0a88", {}, std::string("\x0a\x01"), "cert"}},
        {"PKCS11:object=empresa", {{}, {}, {}, {}, "empresa", {}, {}}},
        {"pkcs11:manufacturer=SoftHSM%20project;model=SoftHSM%20v2;type=private",
         {{}, "SoftHSM project", "SoftHSM v2", {}, {}, {}, "private"}},
        {"pkcs11:token=A%C3%A7o%3bFerro;id=%00", {"Aço;Ferro", {}, {}, {}, {}, std::string(1, '\0'), {}}},
        {"pkcs11:token=X;;object=c?module-name=softhsm2&x-outro=1", {"X", {}, {}, {}, "c", {}, {}}},
        {"pkcs11:", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.uri);
        UriPkcs11 lida;
        // ASSERT stops the whole test at the first refused address, since comparing an unfilled
        // result would only add noise.
        ASSERT_NO_THROW(lida = ler_uri_pkcs11(c.uri));
        EXPECT_EQ(lida.token, c.esperado.token);
        EXPECT_EQ(lida.fabricante, c.esperado.fabricante);
        EXPECT_EQ(lida.modelo, c.esperado.modelo);
        EXPECT_EQ(lida.serie, c.esperado.serie);
        EXPECT_EQ(lida.objeto, c.esperado.objeto);
        EXPECT_EQ(lida.id, c.esperado.id);
        EXPECT_EQ(lida.tipo, c.esperado.tipo);
    }
}

// The PIN refusal takes precedence over the syntax one: the last row has both a broken escape and
// a pin-value, and expects the PIN message.
TEST(UriPkcs11, RecusadosNumaLinha) {
    struct Caso {
        const char* uri;
        const char* trecho;
    } casos[] = {
        {"token=EMPRESA", "Endereço de token inválido"},
        {"pkcs11:token=%4", "Endereço de token inválido"},
        {"pkcs11:token=%zz", "Endereço de token inválido"},
        {"pkcs11:token", "Endereço de token inválido"},
        {"pkcs11:token=a;token=b", "Endereço de token inválido"},
        {"pkcs11:slot-id=1", "Endereço de token inválido"},
        {"pkcs11:type=chave", "Endereço de token inválido"},
        {"pkcs11:token=X;pin-value=4821", "não pode trazer o PIN"},
        {"pkcs11:token=X?pin-source=file:/tmp/pin", "não pode trazer o PIN"},
        {"pkcs11:token=X?module-name=a&pin-value=4821", "não pode trazer o PIN"},
        {"pkcs11:token=%zz;pin-value=4821", "não pode trazer o PIN"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.uri);
        try {
            ler_uri_pkcs11(c.uri);
            // Without this line, an address accepted by mistake would pass silently, because the
            // checks sit in the catch.
            ADD_FAILURE() << "aceito";
        } catch (const ErroCertificado& e) {
            EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("4821"), std::string::npos) << "o PIN não volta na linha";
        }
    }
}

// Only the fields present in the address are compared, and in full: "EMPRESA" does not satisfy a
// request for "EMPRESA A3", nor does serial 0a89 satisfy 0a88. An address with no fields matches
// whatever token it is given here.
TEST(UriPkcs11, TokenCorrespondeATodosOsCamposPedidos) {
    const UriPkcs11 uri = ler_uri_pkcs11("pkcs11:token=EMPRESA%20A3;serial=0a88");
    EXPECT_TRUE(token_corresponde(uri, "EMPRESA A3", "SoftHSM project", "SoftHSM v2", "0a88"));
    EXPECT_FALSE(token_corresponde(uri, "EMPRESA A3", "SoftHSM project", "SoftHSM v2", "0a89"));
    EXPECT_FALSE(token_corresponde(uri, "EMPRESA", "SoftHSM project", "SoftHSM v2", "0a88"));
    EXPECT_TRUE(token_corresponde(ler_uri_pkcs11("pkcs11:"), "qualquer", "", "", ""));
    EXPECT_FALSE(token_corresponde(ler_uri_pkcs11("pkcs11:model=Outro"), "EMPRESA A3", "", "SoftHSM v2", ""));
}

}  // namespace
}  // namespace quorvex::api
