/*
 * Feeds hand-built readings through a real session into the scanner page and checks every part the
 * operator sees: badge, document line, missing-data pill, name tiles, field rows, raw and OCR
 * texts, portrait and copy buttons. Each test fills a DocumentSession with session_of(), passes it
 * to show_session() and reads the page's public widgets. Many then add a reading and show the
 * session again, since the page must tell an update in place from a rebuild. Copied text lands in
 * the fixture's list instead of the system clipboard.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include "pellaro/gui/detail/scanner_page.h"
#include "pellaro/gui/detail/style.h"
#include "pellaro/gui/preview.h"
#include "pellaro/gui/scanner_page.h"
#include "pellaro/gui/widgets.h"
#include "pellaro/mrz/parse.h"
#include "pellaro/scan/session.h"
#include "support/fake_window.h"
#include "support/fixed_today.h"
#include "support/mrz_lines.h"
#include "support/qt_messages.h"
#include "support/readings.h"
#include "support/scan_documents.h"
#include "support/specimens.h"

namespace gui = pellaro::gui;
namespace fx = pellaro::support;
using fx::Shown;
using fx::txt;
using pellaro::FieldRecord;
using pellaro::mrz::MRZResult;
using pellaro::session::DocumentSession;

namespace {

// Both captions are compared exactly, so the symbol and the two spaces after it count.
const QString kCopy = QStringLiteral("⧉  Copiar");
const QString kCopied = QStringLiteral("✔  Copiado");

// A null receiver means every object, so deletions queued by deleteLater() run at once instead of
// waiting for an event loop to take them.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Returns by value, so a test may change fields of its own copy. With no argument the specimen
// passes its checks, while specimen_passport(false) fails birth_date, as RawAndOcrTexts shows.
MRZResult passport() { return fx::specimen_passport(); }

// Adds the readings in the order given. The order matters to tests on the OCR text, which follows
// the latest reading. An empty list gives a session with no readings.
DocumentSession session_of(const std::vector<Shown>& readings) {
  DocumentSession s;
  for (const Shown& r : readings) s.add(fx::reading(r));
  return s;
}

// Returns labels in display order. With bad_only it keeps rows whose value label has the dynamic
// property "bad" set to true; a property that was never set reads as an invalid QVariant, which
// converts to false.
QStringList row_labels(const gui::ScannerPage& page, bool bad_only = false) {
  QStringList out;
  for (const gui::FieldRow* row : page.rows) {
    if (!bad_only || row->val()->property("bad").toBool()) out << row->label();
  }
  return out;
}

// Returns the first match or null, so callers assert before using it. The page owns the row: the
// pointer survives an update in place, but not a rebuild, which replaces every row.
gui::FieldRow* row_labelled(const gui::ScannerPage& page, const QString& label) {
  for (gui::FieldRow* row : page.rows) {
    if (row->label() == label) return row;
  }
  return nullptr;
}

// Every test gets a page, and the clipboard is a list the test can read.
class ResultDisplay : public ::testing::Test {
 protected:
  // The sink captures this and writes to copied. That is sound because the constructor body runs
  // after all members exist.
  ResultDisplay() {
    gui::set_clipboard_sink([this](const QString& text) { copied.push_back(text); });
  }
  // The destructor body runs before any member is destroyed, so the sink lets go of this while
  // copied still exists. Without the reset, the global sink would outlive the fixture and write to
  // a dead vector.
  ~ResultDisplay() override { gui::set_clipboard_sink({}); }

  fx::FakeWindow win;
  // Declared after win because the page is built from it; reverse destruction then removes the
  // page before the window.
  gui::ScannerPage page{win};
  std::vector<QString> copied;
};

}  // namespace

TEST_F(ResultDisplay, ValidationBadge) {
  // Three states matter here: true, false and nullopt for an expiry that could not be read. Only
  // true turns the badge to the expired warning; nullopt keeps the valid one.
  const auto expired_as = [](std::optional<bool> expired) {
    MRZResult m = passport();
    m.expired = expired;
    return m;
  };
  const auto failing = [](std::initializer_list<const char*> checks) {
    MRZResult m = passport();
    for (auto& [name, passed] : m.checks) {
      // The && keeps a check that is already failed from being set back to passed when the loop
      // reaches the next name. For {"birth_date", "composite"}, birth_date turns false on the
      // first pass and stays false on the second.
      for (const char* c : checks) passed = passed && name != c;
    }
    return m;
  };
  const auto card = [](std::optional<bool> expired) {
    FieldRecord f{{"document_type", txt("DNI")},
                  {"surname", txt("GARCIA")},
                  {"given_names", txt("JUAN")},
                  {"document_number", txt("12345678")},
                  {"issuing_country", txt("ARG")}};
    // The key is left out for nullopt, so a card without expiry data is tested apart from one that
    // says it has not expired. Both must give the plain barcode badge.
    if (expired) f.set("expired", *expired);
    return fx::pdf417(std::move(f));
  };
  struct Case {
    const char* name;
    Shown reading;
    QString text;
    const char* kind;
    QStringList bad_rows;
  };
  // The badge lists each failed check by its key, but a row turns bad only where the check has a
  // row to mark. Failing birth_date and composite names both in the badge and marks one row;
  // failing document_number marks none. Expiry marks its own row, for MRZ and barcode alike.
  const Case cases[] = {
      {"valid MRZ", {.mrz = passport()}, QStringLiteral("✔  Controles válidos"), "ok", {}},
      {"valid MRZ, expiry unreadable",
       {.mrz = expired_as(std::nullopt)},
       QStringLiteral("✔  Controles válidos"),
       "ok",
       {}},
      {"valid MRZ, expired",
       {.mrz = expired_as(true)},
       QStringLiteral("⚠  Documento caducado"),
       "err",
       {QStringLiteral("Caducado")}},
      {"birth date and composite failed",
       {.mrz = failing({"birth_date", "composite"})},
       QStringLiteral("✘  Control erróneo: birth_date, composite"),
       "err",
       {QStringLiteral("Fecha de nacimiento")}},
      {"document number failed",
       {.mrz = failing({"document_number"})},
       QStringLiteral("✘  Control erróneo: document_number"),
       "err",
       {}},
      {"barcode, expired",
       {.barcodes = {card(true)}},
       QStringLiteral("⚠  Documento caducado"),
       "err",
       {QStringLiteral("Caducado")}},
      {"barcode, not expired", {.barcodes = {card(false)}}, QStringLiteral("✔  Código de barras"), "ok", {}},
      {"barcode without expiry", {.barcodes = {card(std::nullopt)}}, QStringLiteral("✔  Código de barras"), "ok", {}},
      {"visual zone only",
       {.visual = {{"surname", txt("ERIKSSON")}, {"given_names", txt("ANNA")}}},
       QStringLiteral("Lectura parcial (datos impresos)"),
       "warn",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the waiting state, so a badge left by the previous case cannot satisfy
    // this one.
    page.clear();
    page.show_session(session_of({c.reading}));
    EXPECT_EQ(page.badge->text(), c.text);
    EXPECT_EQ(page.badge->styleSheet(), gui::detail::pill_style(c.kind));
    // The page is not shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the badge would appear if the page were shown.
    EXPECT_TRUE(page.badge->isVisibleTo(&page));
    EXPECT_EQ(row_labels(page, true), c.bad_rows);
  }
}

TEST_F(ResultDisplay, DocumentLine) {
  MRZResult spanish = passport();
  spanish.issuing_country = "ESP";
  spanish.issuing_country_name = "España";
  MRZResult unnamed = passport();
  unnamed.issuing_country_name = "";
  struct Case {
    const char* name;
    Shown reading;
    QString line;
  };
  // The line joins type and country with a middle dot. The country name wins over its code, so
  // España is shown and not ESP, while an empty name falls back to UTO. Without a country the
  // separator goes too, and without a type the line is the generic "Documento"; a nationality does
  // not stand in for the issuing country.
  const Case cases[] = {
      {"country name", {.mrz = spanish}, QStringLiteral("Pasaporte · España")},
      {"country code alone", {.mrz = unnamed}, QStringLiteral("Pasaporte · UTO")},
      {"barcode",
       {.barcodes = {fx::pdf417({{"document_type", txt("DNI")}, {"issuing_country", txt("ARG")}})}},
       QStringLiteral("DNI · ARG")},
      {"no country",
       {.barcodes = {fx::pdf417({{"document_type", txt("Licencia de conducir")}})}},
       QStringLiteral("Licencia de conducir")},
      {"no type",
       {.visual = {{"surname", txt("ERIKSSON")}, {"nationality", txt("UTOPIANA")}}},
       QStringLiteral("Documento")},
      {"markup in a payload",
       {.barcodes = {fx::pdf417({{"document_type", txt("<b>DNI</b>")}})}},
       QStringLiteral("<b>DNI</b>")},
  };
  // The page is not cleared between cases, so each call must replace the line left by the one
  // before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.show_session(session_of({c.reading}));
    EXPECT_EQ(page.doc->text(), c.line);
  }
  // Shown as read, never rendered as rich text.
  EXPECT_EQ(page.doc->textFormat(), Qt::PlainText);
}

TEST_F(ResultDisplay, MissingDataPill) {
  // The reading does contain an MRZ, but one with a failed check. That does not count as
  // validation, so the pill asks for validation as well as for the sex removed below.
  MRZResult no_sex = fx::specimen_passport(false);
  no_sex.sex = "";
  page.show_session(session_of({{.mrz = no_sex}}));
  EXPECT_EQ(page.missing->text(),
            QStringLiteral("Faltan datos: Sexo, validación (MRZ o código de barras)  ·  sigo analizando…"));
  EXPECT_EQ(page.missing->styleSheet(), gui::detail::pill_style("warn"));
  EXPECT_TRUE(page.missing->isVisibleTo(&page));

  page.show_session(session_of({{.mrz = passport()}}));
  EXPECT_EQ(page.missing->text(), QStringLiteral("✔  Datos completos"));
  EXPECT_EQ(page.missing->styleSheet(), gui::detail::pill_style("ok"));
}

TEST_F(ResultDisplay, SessionWithoutFieldsIsTheWaitingState) {
  // A page that has never been given a session is the reference for the document line, so the test
  // does not fix the wording of the idle text.
  gui::ScannerPage fresh(win);
  const auto same_as_fresh = [&] {
    EXPECT_EQ(page.tile_name->lbl()->text(), QStringLiteral("—"));
    EXPECT_EQ(page.tile_surname->lbl()->text(), QStringLiteral("—"));
    EXPECT_EQ(page.doc->text(), fresh.doc->text());
    EXPECT_FALSE(page.badge->isVisibleTo(&page));
    EXPECT_FALSE(page.missing->isVisibleTo(&page));
    EXPECT_TRUE(page.empty->isVisibleTo(&page));
    // The layout holds one item more than there are rows, here with no rows at all.
    EXPECT_EQ(page.fields_lay->count(), 1);
    EXPECT_FALSE(page.copy_all->isEnabled());
    EXPECT_TRUE(page.raw->toPlainText().isEmpty());
    EXPECT_TRUE(page.ocr->toPlainText().isEmpty());
    EXPECT_EQ(page.face->text(), QStringLiteral("Sin foto"));
    EXPECT_TRUE(page.face->pixmap().isNull());
  };
  page.show_session(DocumentSession());
  same_as_fresh();

  DocumentSession s = session_of({{.mrz = passport(), .text_lines = {"PASAPORTE"}, .face = fx::portrait(40, 50)}});
  page.show_session(s);
  // Guards the second half of the test: if nothing had been filled in, emptying the page would
  // prove nothing.
  ASSERT_FALSE(page.rows.empty());
  s.reset();
  page.show_session(s);
  same_as_fresh();
  EXPECT_TRUE(page.rows.empty());
}

TEST_F(ResultDisplay, NamesOnly) {
  const DocumentSession s =
      session_of({{.visual = {{"given_names", txt("ANNA MARIA")}, {"surname", txt("ERIKSSON")}}}});
  page.show_session(s);
  EXPECT_EQ(page.tile_name->value(), QStringLiteral("ANNA MARIA"));
  EXPECT_EQ(page.tile_surname->value(), QStringLiteral("ERIKSSON"));
  EXPECT_EQ(page.doc->text(), QStringLiteral("Documento"));
  EXPECT_EQ(page.badge->text(), QStringLiteral("Lectura parcial (datos impresos)"));
  EXPECT_TRUE(page.missing->text().contains(QStringLiteral("validación (MRZ o código de barras)")));
  // Names go to the two tiles and never become rows. The list therefore still shows its empty
  // notice, although there is data and copying is enabled.
  EXPECT_TRUE(page.rows.empty());
  EXPECT_TRUE(page.empty->isVisibleTo(&page));
  ASSERT_TRUE(page.copy_all->isEnabled());
  // A real click covers the button's connection to the copy code; CopyAll calls that code
  // directly. Comparing with a one-element list also proves that a click writes to the clipboard
  // once.
  QTest::mouseClick(page.copy_all, Qt::LeftButton);
  EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("Nombre: ANNA MARIA\nApellidos: ERIKSSON")});
}

// A changed value is written into its row: no widget is made or lost, untouched rows are not
// written, and a confirmation running on a button goes on.
TEST_F(ResultDisplay, RowsUpdatedInPlace) {
  DocumentSession s = session_of({{.mrz = passport(), .visual = {{"place_of_birth", txt("ZENITH")}}}});
  page.show_session(s);
  // Kept as pointers, so the later comparison proves that the row objects are the same and in the
  // same order, not merely that their labels match.
  const std::vector<gui::FieldRow*> before = page.rows;
  gui::FieldRow* place = row_labelled(page, QStringLiteral("Lugar de nacimiento"));
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->value(), QStringLiteral("ZENITH"));

  gui::FieldRow* first = page.rows.front();
  first->copy();
  place->copy();
  ASSERT_EQ(first->btn()->text(), kCopied);
  // A row the update writes gets its text back; one it leaves alone keeps this marker.
  page.rows[1]->val()->setText(QStringLiteral("marker"));

  // Two more readings out-vote the first spelling.
  s.add(fx::reading({.visual = {{"place_of_birth", txt("ZENlTH CITY")}}, .quad = true}));
  // With one new reading the spellings would stand at one against one; this second one makes it
  // two against one. The winning text has a lowercase l where the first has a capital I, and it
  // must reach the row exactly as read.
  s.add(fx::reading({.visual = {{"place_of_birth", txt("ZENlTH CITY")}}, .quad = true}));
  page.show_session(s);
  EXPECT_EQ(page.rows, before);
  EXPECT_EQ(place->value(), QStringLiteral("ZENlTH CITY"));
  EXPECT_EQ(place->val()->text(), QStringLiteral("ZENlTH CITY"));
  EXPECT_EQ(page.rows[1]->val()->text(), QStringLiteral("marker"));
  EXPECT_EQ(first->btn()->text(), kCopied);
  EXPECT_TRUE(first->btn()->property("copied").toBool());
  // This row's value was rewritten while its confirmation was showing, and the button must keep
  // the confirmation even so.
  EXPECT_EQ(place->btn()->text(), kCopied);
  for (const gui::FieldRow* row : page.rows) EXPECT_EQ(row->parent(), page.fields_host);
}

// A failed check that a later valid reading repairs: the same row loses its danger colour.
TEST_F(ResultDisplay, BadFlagFollowsTheMainReading) {
  DocumentSession s = session_of({{.mrz = fx::specimen_passport(false)}});
  page.show_session(s);
  gui::FieldRow* birth = row_labelled(page, QStringLiteral("Fecha de nacimiento"));
  ASSERT_NE(birth, nullptr);
  EXPECT_TRUE(birth->val()->property("bad").toBool());
  // Both readings fill the same keys, so the page takes the update-in-place path and birth stays
  // valid to use after the next show_session().
  const std::vector<gui::FieldRow*> before = page.rows;

  s.add(fx::reading({.mrz = passport()}));
  page.show_session(s);
  EXPECT_EQ(page.rows, before);
  EXPECT_FALSE(birth->val()->property("bad").toBool());
  EXPECT_EQ(page.badge->text(), QStringLiteral("✔  Controles válidos"));
}

// A new key rebuilds the rows, and the operator's scroll position comes back at once.
TEST_F(ResultDisplay, RowsRebuiltKeepTheScrollPosition) {
  // The low height makes the rows overflow the scroll area. The page must also be shown, because
  // the scroll range comes from a real layout.
  page.resize(1100, 560);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  FieldRecord printed{{"address", txt("CALLE MAYOR 1")}, {"city", txt("ZENITH")},
                      {"state", txt("NORTE")},           {"postal_code", txt("01234")},
                      {"place_of_birth", txt("ZENITH")}, {"issue_date", txt("2022-04-15")},
                      {"height", txt("170 cm")},         {"eye_color", txt("BRO")}};
  DocumentSession s = session_of({{.mrz = passport(), .visual = printed}});
  page.show_session(s);
  QScrollBar* bar = page.fields_scroll->verticalScrollBar();
  // The scroll area sizes its content on a posted layout request.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 60; }, 2000)) << "the rows must not fit";
  bar->setValue(60);
  // QPointer turns null when its row is destroyed, which lets the end of the test see the deletion
  // without touching freed memory.
  const std::vector<QPointer<gui::FieldRow>> old(page.rows.begin(), page.rows.end());
  // Starts a confirmation on a row that is about to be replaced. New rows start with the plain
  // caption, so it must not carry over.
  page.rows.back()->copy();

  // The key "copy" was not in the session before, so the set of rows changes and an update in
  // place is no longer possible.
  s.add(fx::reading({.visual = {{"copy", txt("2")}}, .quad = true}));
  page.show_session(s);
  // Read before any events are processed: the position must already be back when show_session()
  // returns, not after a later layout pass.
  EXPECT_EQ(bar->value(), 60);
  ASSERT_EQ(page.rows.size(), old.size() + 1);
  for (std::size_t i = 0; i < old.size(); ++i) {
    EXPECT_NE(page.rows[i], old[i].data());
    // The old rows leave the page at once but are still alive here, since their deletion is
    // deferred. Deleting them directly would make this access invalid.
    EXPECT_EQ(old[i]->parent(), nullptr);
  }
  for (const gui::FieldRow* row : page.rows) EXPECT_EQ(row->btn()->text(), kCopy);
  EXPECT_FALSE(page.empty->isVisibleTo(&page));
  // The rows in order, then one stretch.
  ASSERT_EQ(page.fields_lay->count(), static_cast<int>(page.rows.size()) + 1);
  EXPECT_EQ(page.fields_lay->itemAt(0)->widget(), page.rows.front());
  EXPECT_NE(page.fields_lay->itemAt(page.fields_lay->count() - 1)->spacerItem(), nullptr);
  EXPECT_EQ(page.fields_lay->stretch(page.fields_lay->count() - 1), 1);

  // Lets the posted layout work run, which could still move the scroll bar, before the position is
  // checked a second time.
  QTest::qWait(50);
  run_deferred_deletes();
  EXPECT_EQ(bar->value(), 60);
  for (const auto& row : old) EXPECT_TRUE(row.isNull());
}

TEST_F(ResultDisplay, RawAndOcrTexts) {
  // MRZ dates carry two-digit years, so reading them depends on the current date. The fixed date
  // must be in place before parse_mrz() runs and lasts until the end of the test.
  const fx::FixedToday today({2026, 12, 19});
  const std::vector<std::string> lines = fx::td3_lines({});
  const auto td3 = pellaro::mrz::parse_mrz(lines);
  ASSERT_TRUE(td3 && td3->valid());
  DocumentSession s = session_of({{.mrz = td3, .text_lines = {"PASAPORTE", "PASSPORT"}}});
  page.show_session(s);
  // The raw text is the MRZ lines, a blank line, then one line per check. All five are ticked
  // because the assertion above requires a valid result.
  const QString expected =
      QString::fromStdString(lines[0] + "\n" + lines[1]) +
      QStringLiteral("\n\n✔ document_number\n✔ birth_date\n✔ expiry_date\n✔ personal_number\n✔ composite");
  EXPECT_EQ(page.raw->toPlainText(), expected);
  EXPECT_EQ(page.ocr->toPlainText(), QStringLiteral("PASAPORTE\nPASSPORT"));

  // A later reading shows its OCR text; the raw text stays the main reading's.
  s.add(fx::reading({.barcodes = {{"QRCode", "https://example.org", std::nullopt}},
                     .visual = {{"address", txt("CALLE MAYOR 1")}, {"city", txt("ZENITH")}},
                     .text_lines = {"DOMICILIO", "CALLE MAYOR 1"}}));
  // The new reading's QR code has no decoded fields, so it does not replace the MRZ as main
  // reading. The two text boxes therefore follow different readings from here on.
  page.show_session(s);
  EXPECT_EQ(page.raw->toPlainText(), expected);
  EXPECT_EQ(page.ocr->toPlainText(), QStringLiteral("DOMICILIO\nCALLE MAYOR 1"));

  // This reading has no text lines, so the OCR box must be emptied rather than keep the previous
  // session's text. Its result has no personal_number check, hence four lines instead of five.
  page.show_session(session_of({{.mrz = fx::specimen_passport(false)}}));
  EXPECT_TRUE(page.raw->toPlainText().endsWith(
      QStringLiteral("\n✔ document_number\n✘ birth_date\n✔ expiry_date\n✔ composite")));
  EXPECT_TRUE(page.ocr->toPlainText().isEmpty());

  // A barcode main reading: an empty first line, the symbology, the text as decoded.
  page.show_session(
      session_of({{.barcodes = {fx::pdf417({{"surname", txt("GARCIA")}}, "00412345678@GARCIA\n@JUAN")}}}));
  EXPECT_EQ(page.raw->toPlainText(), QStringLiteral("\n[PDF417]\n00412345678@GARCIA\n@JUAN"));

  // No main reading: nothing, whatever the readings held.
  page.show_session(session_of({{.barcodes = {{"QRCode", "https://example.org", std::nullopt}},
                                 .visual = {{"surname", txt("ERIKSSON")}, {"given_names", txt("ANNA")}},
                                 .text_lines = {"ERIKSSON"}}}));
  // Neither a barcode without decoded fields nor printed text makes a main reading, so the raw box
  // stays empty while the OCR box is filled.
  EXPECT_TRUE(page.raw->toPlainText().isEmpty());
  EXPECT_EQ(page.ocr->toPlainText(), QStringLiteral("ERIKSSON"));
}

// Repaints with the same texts leave both widgets alone, with the operator's selection.
TEST_F(ResultDisplay, UnchangedTextsAreNotRewritten) {
  // An AAMVA payload carries CR, LF and RS characters.
  const std::string payload = "@\n\x1e\rANSI 636014080102DL00410279ZC03200024DLDAQ123\nDCSGARCIA\r\n";
  DocumentSession s = session_of(
      {{.barcodes = {fx::pdf417({{"surname", txt("GARCIA")}}, payload)}, .text_lines = {"DRIVER LICENSE", "GARCIA"}}});
  page.show_session(s);
  // QPlainTextEdit turns the payload's carriage returns into line breaks, so toPlainText() does
  // not give back the text that was set. Comparing against it would see a change on every repaint.
  // The selection is the probe, because setting the text again would drop it.
  for (QPlainTextEdit* edit : {page.raw, page.ocr}) {
    QTextCursor all = edit->textCursor();
    all.select(QTextCursor::Document);
    edit->setTextCursor(all);
  }
  // The spies are created after the first fill, so they count only what the two repeated calls do.
  QSignalSpy raw_changed(page.raw, &QPlainTextEdit::textChanged);
  QSignalSpy ocr_changed(page.ocr, &QPlainTextEdit::textChanged);
  page.show_session(s);
  page.show_session(s);
  EXPECT_EQ(raw_changed.count(), 0);
  EXPECT_EQ(ocr_changed.count(), 0);
  EXPECT_TRUE(page.raw->textCursor().hasSelection());
  EXPECT_TRUE(page.ocr->textCursor().hasSelection());
}

TEST_F(ResultDisplay, CopyAll) {
  MRZResult expired = passport();
  expired.expired = true;
  struct Case {
    const char* name;
    std::vector<Shown> readings;
    std::optional<QString> text;  // none: nothing copied
  };
  // The names come first, then the rows in display order, as "label: value" without a trailing
  // line break. Fields with no value give no line, the expiry flag is written as Sí or No, and a
  // key without a known label appears under its own name.
  const Case cases[] = {
      {"passport",
       {{.mrz = passport()}},
       QStringLiteral("Nombre: ANNA MARIA\nApellidos: ERIKSSON\nTipo de documento: Pasaporte\nPaís emisor: Utopía\n"
                      "Nº personal / DNI: ZE184226B\nFecha de nacimiento: 1974-08-12\nSexo: Femenino (F)\n"
                      "Nacionalidad: Utopía\nCaducado: No\nCódigo país emisor: UTO\nCódigo nacionalidad: UTO")},
      {"expired",
       {{.mrz = expired}},
       QStringLiteral("Nombre: ANNA MARIA\nApellidos: ERIKSSON\nTipo de documento: Pasaporte\nPaís emisor: Utopía\n"
                      "Nº personal / DNI: ZE184226B\nFecha de nacimiento: 1974-08-12\nSexo: Femenino (F)\n"
                      "Nacionalidad: Utopía\nCaducado: Sí\nCódigo país emisor: UTO\nCódigo nacionalidad: UTO")},
      {"surname alone",
       {{.visual = {{"surname", txt("ERIKSSON")}}, .quad = true}},
       QStringLiteral("Apellidos: ERIKSSON")},
      {"a key outside the catalogue",
       {{.visual = {{"surname", txt("ERIKSSON")}, {"blood_group", txt("0+")}}}},
       QStringLiteral("Apellidos: ERIKSSON\nblood_group: 0+")},
      {"nothing", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, since the button of a used one would still carry the confirmation
    // and the "copied" property from the case before.
    gui::ScannerPage p(win);
    copied.clear();
    if (!c.readings.empty()) p.show_session(session_of(c.readings));
    EXPECT_EQ(p.copy_all->isEnabled(), c.text.has_value());
    // Called directly because a disabled button ignores clicks; this way the case without data
    // also proves that the function itself copies nothing.
    gui::detail::copy_all(p);
    if (c.text) {
      EXPECT_EQ(copied, std::vector<QString>{*c.text});
      EXPECT_EQ(p.copy_all->text(), kCopied);
      EXPECT_TRUE(p.copy_all->property("copied").toBool());
    } else {
      EXPECT_TRUE(copied.empty());
      EXPECT_EQ(p.copy_all->text(), QStringLiteral("⧉  Copiar todo"));
      // An invalid property means it was never set, which is stricter than checking that it is
      // false.
      EXPECT_FALSE(p.copy_all->property("copied").isValid());
    }
  }
}

TEST_F(ResultDisplay, PortraitFitsTheBox) {
  struct Case {
    int width, height;
    QSize shown;
  };
  // The picture is scaled by the smaller of 96/width and 124/height, keeping its proportions. For
  // 50x100 that is min(1.92, 1.24), giving 62x124; for 200x100 it is min(0.48, 1.24), giving
  // 96x48. The 24x12 case shows that small portraits are enlarged too.
  for (const Case c :
       {Case{50, 100, {62, 124}}, Case{400, 800, {62, 124}}, Case{200, 100, {96, 48}}, Case{24, 12, {96, 48}}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    page.show_session(session_of({{.mrz = passport(), .face = fx::portrait(c.width, c.height)}}));
    EXPECT_EQ(page.face->pixmap().size(), c.shown);
  }
  // Colours arrive as they are: pure blue in BGR is pure blue on screen.
  page.show_session(session_of({{.mrz = passport(), .face = fx::portrait(40, 50, {255, 0, 0})}}));
  const QImage shown = page.face->pixmap().toImage();
  EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(0, 0, 255));
}

// A portrait is converted once per portrait object: the same object never again, a new one
// with the same pixels always.
TEST_F(ResultDisplay, PortraitConvertedOncePerObject) {
  const auto a = fx::portrait(60, 80);
  const DocumentSession first = session_of({{.mrz = passport(), .face = a}});
  page.show_session(first);
  // The cache key identifies the pixmap's contents object, so an unchanged key means that no new
  // pixmap was made.
  const qint64 drawn = page.face->pixmap().cacheKey();
  page.show_session(first);
  EXPECT_EQ(page.face->pixmap().cacheKey(), drawn);

  // The clone has equal pixels in a different object, and a is still alive, so the two cannot
  // share an address. A new key therefore shows that the page goes by object identity and not by
  // content.
  const auto twin = std::make_shared<const cv::Mat>(a->clone());
  const DocumentSession second = session_of({{.mrz = passport(), .face = twin}});
  page.show_session(second);
  const qint64 redrawn = page.face->pixmap().cacheKey();
  EXPECT_NE(redrawn, drawn);

  // Without a portrait in the session the one drawn stays; after a clear the same object is
  // drawn anew.
  page.show_session(session_of({{.mrz = passport()}}));
  EXPECT_EQ(page.face->pixmap().cacheKey(), redrawn);
  page.clear();
  EXPECT_TRUE(page.face->pixmap().isNull());
  EXPECT_EQ(page.face->text(), QStringLiteral("Sin foto"));
  page.show_session(second);
  EXPECT_FALSE(page.face->pixmap().isNull());
  // Clearing must also forget which portrait was drawn last. Otherwise the same object would count
  // as already shown and the box would stay empty.
  EXPECT_NE(page.face->pixmap().cacheKey(), redrawn);
}

// A whole reading as the operator sees it. With PELLARO_SCREENSHOT_DIR set, the page is saved
// there as scanner_page.png for a look.
TEST_F(ResultDisplay, PaintedPassport) {
  // Needs a name so that it lives to the end of the test and covers the painting done by grab().
  const fx::QtMessageGuard no_warnings;  // pill and font style sheets included
  cv::Mat photo(160, 128, CV_8UC3, cv::Scalar(205, 200, 190));
  pellaro::scan_fixtures::draw_face(photo, {64, 84}, 90);
  const auto face = std::make_shared<const cv::Mat>(photo);
  MRZResult m = passport();
  const DocumentSession s = session_of(
      {{.mrz = m,
        .visual = {{"place_of_birth", txt("ZENITH")}, {"issue_date", txt("2022-04-15")}},
        .text_lines = {"PASAPORTE / PASSPORT", "APELLIDOS / SURNAME", "ERIKSSON", "NOMBRE / GIVEN NAMES", "ANNA MARIA"},
        .face = face}});
  page.resize(1360, 820);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const pellaro::scan_fixtures::Specimen doc = pellaro::scan_fixtures::passport_page();
  const cv::Mat scene =
      pellaro::scan_fixtures::on_desk(doc.image, {1280, 720}, {{{250, 110}, {1030, 130}, {1010, 640}, {240, 620}}});
  // The corners given to on_desk() above are the same four passed to show_frame() below, so the
  // quad matches the page in the scene.
  page.show_session(s);
  page.set_status(QStringLiteral("✔  Documento leído"), "ok");
  page.cam_info->setText(QStringLiteral("Cámara 0 · 1280x720 · 30 fps"));
  QCoreApplication::processEvents();
  page.preview->show_frame(
      scene,
      pellaro::Quad{cv::Point2f(250, 110), cv::Point2f(1030, 130), cv::Point2f(1010, 640), cv::Point2f(240, 620)}, true,
      QStringLiteral("1280x720 · 30 fps"));
  QCoreApplication::processEvents();

  EXPECT_EQ(page.badge->text(), QStringLiteral("✔  Controles válidos"));
  EXPECT_EQ(page.missing->text(), QStringLiteral("✔  Datos completos"));
  // The 128x160 photo is scaled by min(96/128, 124/160) = 0.75, which gives 96x120.
  EXPECT_EQ(page.face->pixmap().size(), QSize(96, 120));
  // The passport gives nine rows besides the names, as listed in CopyAll; the printed place of
  // birth and issue date add two.
  EXPECT_EQ(row_labels(page).size(), 11u);

  const QPixmap shot = page.grab();
  // A grabbed pixmap is measured in device pixels, so the sizes agree at a device pixel ratio of
  // 1.
  EXPECT_EQ(shot.size(), page.size());
  // Without the variable nothing is written to disk. The directory must already exist, because
  // save() does not create it and the expectation would fail.
  if (const char* dir = std::getenv("PELLARO_SCREENSHOT_DIR")) {
    const std::filesystem::path out(dir);
    EXPECT_TRUE(shot.save(QString::fromStdString((out / "scanner_page.png").string())));
    // Switched only after the full page has been grabbed, so the first picture shows the tab that
    // was open before.
    page.tabs->setCurrentIndex(1);
    EXPECT_TRUE(page.tabs->grab().save(QString::fromStdString((out / "scanner_page_raw.png").string())));
  }
}
