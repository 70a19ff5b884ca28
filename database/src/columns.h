#pragma once
// The table and column names of the busiest tables as constants, so that a
// misspelt name fails to compile: db::Table(db, KORTTIPA::table), row.text(KORTTIPA::VoimAsti).
// The schema builds these tables from the same constants; each constant is
// spelt once, by the macro, as its own name.
#include <QString>

#define PORVALI_COLUMN(name) inline const QString name = QStringLiteral(#name)

namespace porvali::db {

namespace KORTTI {
inline const QString table = QStringLiteral("KORTTI");
PORVALI_COLUMN(KorttiNro);
PORVALI_COLUMN(KorttiLyh);
PORVALI_COLUMN(AsNo);
PORVALI_COLUMN(YrNo);
PORVALI_COLUMN(AikaLeima);
PORVALI_COLUMN(PinKoodi);
PORVALI_COLUMN(NaytaSaldoLCD);
}  // namespace KORTTI

namespace KORTTIPA {
inline const QString table = QStringLiteral("KORTTIPA");
PORVALI_COLUMN(KorttiLyh);
PORVALI_COLUMN(Paikka);
PORVALI_COLUMN(Tyyppi);
PORVALI_COLUMN(VoimAlkaen);
PORVALI_COLUMN(VoimAsti);
PORVALI_COLUMN(KayntiLkm);
PORVALI_COLUMN(KaytyLkm);
PORVALI_COLUMN(AikaRyhma);
PORVALI_COLUMN(KayPvm);
PORVALI_COLUMN(KayAika);
PORVALI_COLUMN(KayUlos);
PORVALI_COLUMN(MsgNro);
PORVALI_COLUMN(Laskutus);
PORVALI_COLUMN(UusintaAika);
PORVALI_COLUMN(Muutettu);
PORVALI_COLUMN(MuutettuAika);
PORVALI_COLUMN(Sormi);
PORVALI_COLUMN(JaadytysPvm);
}  // namespace KORTTIPA

namespace TILASTO {
inline const QString table = QStringLiteral("TILASTO");
PORVALI_COLUMN(TapPvm);
PORVALI_COLUMN(TapAika);
PORVALI_COLUMN(TapPaikka);
PORVALI_COLUMN(TapKortti);
PORVALI_COLUMN(TapAsiNro);
PORVALI_COLUMN(TapYriNro);
PORVALI_COLUMN(TapTyyppi);
PORVALI_COLUMN(TapNode);
PORVALI_COLUMN(TapLaskuPvm);
PORVALI_COLUMN(TapLaskuAika);
PORVALI_COLUMN(TapVara);
PORVALI_COLUMN(TapAsiSum);
PORVALI_COLUMN(TapYriSum);
}  // namespace TILASTO

namespace ASIAKAS {
inline const QString table = QStringLiteral("ASIAKAS");
PORVALI_COLUMN(AsNo);
PORVALI_COLUMN(AsNimi);
PORVALI_COLUMN(AsRyhma);
PORVALI_COLUMN(PostiNo);
PORVALI_COLUMN(PostiToimiPaikka);
PORVALI_COLUMN(KatuOsoite1);
PORVALI_COLUMN(KatuOsoite2);
PORVALI_COLUMN(PuhNo);
PORVALI_COLUMN(YhteysHenkilo);
PORVALI_COLUMN(Huomioitavaa1);
PORVALI_COLUMN(Huomioitavaa2);
PORVALI_COLUMN(SyntymaAika);
PORVALI_COLUMN(Email1);
PORVALI_COLUMN(MatkaPuh);
PORVALI_COLUMN(SaakoMarkkinoida);
PORVALI_COLUMN(Laskutettu);
PORVALI_COLUMN(AsLasNo);
PORVALI_COLUMN(AikaLeima);
PORVALI_COLUMN(LaskutettuEdVuosi);
}  // namespace ASIAKAS

}  // namespace porvali::db

#undef PORVALI_COLUMN
