/*
 * Turns the words after "bank" on the command line into either one printed slip or one payment
 * run, and gives back the process's exit code. Both paths check their arguments first and call
 * connect only afterwards, so a malformed command ends with the usage text and 2 before connect is
 * called. The apply path reads and parses the whole file, hands it to PaymentRun, and builds one
 * report that goes out as text and, on request, as PDF. Database errors thrown after that point
 * are caught here and become a message and 1.
 */
#include "bankcli.h"

#include <QFile>
#include <QTime>

#include "database.h"
#include "paymentrun.h"
#include "references.h"
#include "reportwriters.h"
#include "slip.h"

namespace porvali::bank {

QString BankUsage() {
  return QStringLiteral(
      "käyttö: porvali-admin [--home KANSIO] bank apply TIEDOSTO [--report RAPORTTI.pdf] [--user TUNNUS]\n"
      "                                     [--retry-seconds SEKUNTIA]\n"
      "        porvali-admin [--home KANSIO] bank slip VIITENUMERO --out VIITESIIRTO.pdf\n"
      "\n"
      "Kohdistaa pankin viitesiirtoaineiston maksut korteille ja tulostaa purkuraportin.\n"
      "  --report RAPORTTI.pdf   purkuraportti myös PDF-tiedostoon\n"
      "  --user TUNNUS           käyttäjä korttihistoriaan (oletus: käyttöjärjestelmän käyttäjä)\n"
      "  --retry-seconds SEKUNTIA  kuinka kauan tietokantaa odotetaan, kun tapahtumaa ei voi\n"
      "                          aloittaa (lukittu tai palvelin poissa); yritys 5 s välein (oletus 60)\n"
      "Paluuarvo 0, kun jokainen maksu on kohdistettu nyt tai aiemmin; 1, kun jokin tietue\n"
      "hylättiin, maksu jäi kohdistamatta tai ajo keskeytyi; 2, kun komento on virheellinen.\n"
      "\n"
      "slip kirjoittaa viitteen tilisiirtolomakkeen PDF-tiedostoksi ja merkitsee sen tulostetuksi.\n");
}

namespace {

int RunSlipCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect, QTextStream &err) {
  if (args.size() != 4 || args[2] != QLatin1String("--out")) {
    err << BankUsage();
    return 2;
  }
  try {
    connect();
    const std::optional<Slip> slip = ReadSlip(db, args[1]);
    if (!slip) {
      err << QStringLiteral("Viitettä %1 ei ole.\n").arg(args[1]);
      return 1;
    }
    QString why;
    if (!WriteSlipPdf(*slip, args[3], &why)) {
      err << why << "\n";
      return 1;
    }
    // Marked only once the PDF is written: a failed write returns above and leaves the reference
    // unmarked.
    ReferenceBook(db, QString()).markPrinted(slip->reference, slip->customerNo);
    return 0;
  } catch (const db::DbError &e) {
    err << e.text() << "\n";
    return 1;
  }
}

}  // namespace

int RunBankCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect, QTextStream &out,
                   QTextStream &err) {
  if (!args.isEmpty() && args[0] == QLatin1String("slip")) return RunSlipCommand(args, db, connect, err);
  if (args.size() < 2 || args[0] != QLatin1String("apply")) {
    err << BankUsage();
    return 2;
  }
  const QString path = args[1];
  QString reportPath;
  QString user = qEnvironmentVariable("USER", QStringLiteral("porvali-admin"));
  RetryBudget retry;
  // Options come in pairs of name and value. A last name without its value makes ok false at once,
  // so it falls through to the refusal like an unknown name.
  for (int i = 2; i < args.size(); i += 2) {
    bool ok = i + 1 < args.size();
    if (ok && args[i] == QLatin1String("--report")) {
      reportPath = args[i + 1];
    } else if (ok && args[i] == QLatin1String("--user")) {
      user = args[i + 1];
    } else if (ok && args[i] == QLatin1String("--retry-seconds")) {
      const int seconds = args[i + 1].toInt(&ok);
      ok = ok && seconds >= 0 && seconds <= 24 * 3600;
      retry.budgetMillis = seconds * 1000;
      // The pause between tries never exceeds the whole budget: 2 seconds gives a budget of 2000
      // ms and a wait of at most 2000 ms. With 0 the run gives up after its first failed try.
      retry.waitMillis = qMin(retry.waitMillis, retry.budgetMillis);
    } else {
      ok = false;
    }
    if (!ok) {
      err << QStringLiteral("Tuntematon tai puutteellinen valinta: %1\n").arg(args[i]) << BankUsage();
      return 2;
    }
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    err << QStringLiteral("Määriteltyä viitetiedostoa ei ole!") << " " << path << "\n";
    return 1;
  }
  const PaymentFile parsed = ParsePaymentFile(file.readAll());
  if (!parsed.error.isEmpty()) {
    err << path << ": " << parsed.error << "\n";
    return 1;
  }
  try {
    connect();
    PaymentRun run(db, user, retry);
    run.setLog([&err](const QString &line) {
      err << QTime::currentTime().toString(QStringLiteral("hh:mm:ss ")) << line << "\n";
      // Flushed line by line, so that the operator sees why the run is waiting while it still
      // waits.
      err.flush();
    });
    const RunResult result = run.apply(parsed, path);
    // A stopped run still goes on to the report, since batches committed before the stop stand.
    if (!result.stopped.isEmpty()) {
      err << result.stopped << "\n"
          << QStringLiteral("Ajo keskeytyi: %1 maksua käsittelemättä; aja sama tiedosto uudelleen.\n")
                 .arg(result.unprocessed);
      err.flush();
    }
    const reports::Report report = RunReport(db, result);
    out << reports::PlainText(report);
    out.flush();
    if (!reportPath.isEmpty()) {
      QString why;
      if (!reports::WriteReport(report, reports::Format::Pdf, reportPath, &why)) {
        err << why << "\n";
        // The payments stay applied here; the 1 tells only of the missing PDF.
        return 1;
      }
    }
    // Payments found already applied count as success, so running a finished file again can return
    // 0.
    return result.allApplied() ? 0 : 1;
  } catch (const db::DbError &e) {
    err << e.text() << "\n";
    return 1;
  }
}

}  // namespace porvali::bank
