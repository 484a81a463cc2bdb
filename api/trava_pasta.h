// Uma execução por pasta: a trava é um arquivo ao lado do acervo, preso pelo sistema enquanto o processo vive (um
// processo morto a solta sozinho).
#pragma once

#include <filesystem>

#include "workfolder/erros.h"
#include "workfolder/nao_copiavel.h"

namespace quorvex::api {

class ErroPastaEmUso : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

inline constexpr const char* NOME_TRAVA = "quorvex.trava";

class TravaDaPasta : private NaoCopiavel {
  public:
    // Prende a pasta para esta execução; ErroPastaEmUso quando outra execução já a usa.
    explicit TravaDaPasta(const std::filesystem::path& pasta);
    ~TravaDaPasta();

  private:
#ifdef _WIN32
    void* arquivo_ = nullptr;
#else
    int arquivo_ = -1;
#endif
};

}  // namespace quorvex::api
