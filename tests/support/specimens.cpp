#include "support/specimens.h"

namespace pellaro::support {

mrz::MRZResult specimen_passport(bool passes) {
  // Built in one aggregate: assigning literals to default strings one by one trips GCC 12's
  // -Wrestrict false positive once inlined at -O3.
  return mrz::MRZResult{
      .format = "TD3",
      .document_type = "Pasaporte",
      .document_code = "P",
      .issuing_country = "UTO",
      .issuing_country_name = "Utopía",
      .surname = "ERIKSSON",
      .given_names = "ANNA MARIA",
      .document_number = "L898902C3",
      .nationality = "UTO",
      .nationality_name = "Utopía",
      .birth_date = "1974-08-12",
      .sex = "F",
      .expiry_date = "2032-04-15",
      .optional_data = "ZE184226B",
      .personal_number = "ZE184226B",
      .expired = false,
      .checks = {{"document_number", true}, {"birth_date", passes}, {"expiry_date", true}, {"composite", true}},
      .raw_lines = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F3204159ZE184226B<<<<<10"},
  };
}

}  // namespace pellaro::support
