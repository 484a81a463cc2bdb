// Base dos donos de um recurso (handle, processo, trava, locale da thread): nem cópia nem atribuição por cópia.
#pragma once

namespace quorvex {

class NaoCopiavel {
  public:
    NaoCopiavel(const NaoCopiavel&) = delete;
    NaoCopiavel& operator=(const NaoCopiavel&) = delete;

  protected:
    NaoCopiavel() = default;
    ~NaoCopiavel() = default;
};

}  // namespace quorvex
