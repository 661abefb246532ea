#include "support/specimens.h"

namespace pellaro::support {

mrz::MRZResult specimen_passport(bool passes) {
  mrz::MRZResult m;
  m.format = "TD3";
  m.document_type = "Pasaporte";
  m.document_code = "P";
  m.issuing_country = "UTO";
  m.issuing_country_name = "Utopía";
  m.surname = "ERIKSSON";
  m.given_names = "ANNA MARIA";
  m.document_number = "L898902C3";
  m.nationality = "UTO";
  m.nationality_name = "Utopía";
  m.birth_date = "1974-08-12";
  m.sex = "F";
  m.expiry_date = "2032-04-15";
  m.optional_data = "ZE184226B";
  m.personal_number = "ZE184226B";
  m.expired = false;
  m.checks = {{"document_number", true}, {"birth_date", passes}, {"expiry_date", true}, {"composite", true}};
  m.raw_lines = {"P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<", "L898902C36UTO7408122F3204159ZE184226B<<<<<10"};
  return m;
}

}  // namespace pellaro::support
