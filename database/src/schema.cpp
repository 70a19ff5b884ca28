/*
 * Holds the database layout as data: build() lists the tables with their fields and indexes, then
 * derives lookup maps and SQL text for each of them. The list is made once, on the first call of
 * schemaTables(), and findTable and the TableDef lookups work on that shared copy. Short helper
 * functions keep the table list readable, and field lists used by more than one table come from
 * functions of their own. The derived members are filled in by the last loop of build(), so a
 * table has to be added before that loop.
 */
#include "schema.h"

#include "columns.h"

namespace porvali::db {
namespace {

using F = FieldType;

// The length is the most characters the field is declared for, and the last flag, false here, is
// the one that Name sets for Finnish ordering.
FieldDef S(const QString &name, int length, bool required = false) { return {name, F::Text, length, required, false}; }
FieldDef Name(const QString &name, int length, bool required = false) {  // Finnish order
  return {name, F::Text, length, required, true};
}
// Fields other than text are declared with length 0 and without Finnish ordering; the one-line
// helpers below only fix the type.
FieldDef N(const QString &name, FieldType type, bool required = false) { return {name, type, 0, required, false}; }
FieldDef SI(const QString &name, bool required = false) { return N(name, F::SmallInt, required); }
FieldDef I(const QString &name, bool required = false) { return N(name, F::Integer, required); }
FieldDef FL(const QString &name) { return N(name, F::Float); }
FieldDef B(const QString &name, bool required = false) { return N(name, F::Boolean, required); }
FieldDef D(const QString &name, bool required = false) { return N(name, F::Date, required); }
FieldDef T(const QString &name, bool required = false) { return N(name, F::Time, required); }
FieldDef DT(const QString &name) { return N(name, F::DateTime); }

constexpr bool R = true;  // required

// An index over `fields` ("A;B"), optionally unique and with its own name.
IndexDef X(const char *fields, bool unique = false, const char *name = nullptr) {
  // Without a name of its own an index is called by its field text, so "TapPvm;TapAika" finds it
  // in the first pass of TableDef::index. A name has to be the third argument: a string literal in
  // second place would convert to bool and make the index unique. That is why named plain indexes
  // below spell out `false`.
  IndexDef ix;
  ix.fields = QString::fromLatin1(fields).split(QLatin1Char(';'));
  ix.name = name ? QString::fromLatin1(name) : QString::fromLatin1(fields);
  ix.unique = unique;
  return ix;
}
// Here the name comes second, because the unique flag is already set.
IndexDef U(const char *fields, const char *name = nullptr) { return X(fields, true, name); }

// TILASTO and ZNetTila are both built from this list, so a field added here appears in both.
QList<FieldDef> tilastoFields(int nodeWidth) {
  using namespace TILASTO;
  return {D(TapPvm, R),        T(TapAika, R),    S(TapPaikka, 5, R), S(TapKortti, 16, R),
          S(TapAsiNro, 15, R), S(TapYriNro, 15), SI(TapTyyppi),      S(TapNode, nodeWidth, R),
          D(TapLaskuPvm),      T(TapLaskuAika),  SI(TapVara),        FL(TapAsiSum),
          FL(TapYriSum)};
}

// This list also forms the start of ZNetKoPa, which puts one more field after it. A change here
// therefore reaches two tables.
QList<FieldDef> korttipaFields() {
  using namespace KORTTIPA;
  return {S(KorttiLyh, 16, R), S(Paikka, 5, R),    SI(Tyyppi, R), D(VoimAlkaen),   D(VoimAsti), I(KayntiLkm),
          I(KaytyLkm),         S(AikaRyhma, 5, R), D(KayPvm),     T(KayAika),      T(KayUlos),  S(MsgNro, 1),
          D(Laskutus),         I(UusintaAika),     D(Muutettu),   T(MuutettuAika), SI(Sormi),   D(JaadytysPvm)};
}

QList<FieldDef> korttiFields() {
  using namespace KORTTI;
  return {S(KorttiNro, 16, R), S(KorttiLyh, 16, R), S(AsNo, 15, R),  S(YrNo, 15),
          DT(AikaLeima),       S(PinKoodi, 8),      B(NaytaSaldoLCD)};
}

// AsNimi is made with Name rather than S, which marks it for Finnish ordering; the other texts
// here are not marked.
QList<FieldDef> asiakasFields() {
  using namespace ASIAKAS;
  return {S(AsNo, 15, R),       Name(AsNimi, 35, R), S(AsRyhma, 5), S(PostiNo, 5),        S(PostiToimiPaikka, 25),
          S(KatuOsoite1, 30),   S(KatuOsoite2, 30),  S(PuhNo, 15),  S(YhteysHenkilo, 35), S(Huomioitavaa1, 40),
          S(Huomioitavaa2, 40), D(SyntymaAika),      S(Email1, 80), S(MatkaPuh, 15),      SI(SaakoMarkkinoida),
          FL(Laskutettu),       S(AsLasNo, 15),      DT(AikaLeima), FL(LaskutettuEdVuosi)};
}

QList<FieldDef> viiteshiFields() {
  return {S("ViiteNo", 19, R), S("ArkistoTunnus", 20, R), D("KirjausPvm"), FL("Summa"), FL("Saldo")};
}
// The flag decides whether RiviNo is required: VIITESHR passes false and TMPVISHR passes true. The
// rest of the list is the same for both.
QList<FieldDef> viiteshrFields(bool riviRequired) {
  return {S("ViiteNo", 19, R),
          S("ArkistoTunnus", 20, R),
          SI("RiviNo", riviRequired),
          S("Paikka", 5),
          SI("Maara"),
          FL("Hinta"),
          D("AlkuPvm"),
          D("LoppuPvm"),
          SI("Jaljella")};
}

// Node keys (server number + address + optional "A") are kept 5 wide everywhere.
constexpr int kNode = 5;

QList<TableDef> build() {
  QList<TableDef> t;
  // Only the name, fields and indexes are set here. The maps, the column list and the insert
  // statement stay empty until the loop at the end of build(). The lists are taken by value, so a
  // caller can pass a named list and the lambda moves its own copy into the table.
  auto add = [&t](const QString &name, QList<FieldDef> fields, QList<IndexDef> indexes) {
    t.append(TableDef{name, std::move(fields), std::move(indexes), {}});
  };

  // Access-control core tables.
  add(KORTTI::table, korttiFields(), {U("KorttiLyh"), X("KorttiNro"), X("AsNo"), X("YrNo")});
  // The unique pair allows one right per card and place. The second index repeats the leading
  // field, and because its name is exactly "KorttiLyh", a lookup by that text finds it before the
  // prefix search could reach the pair.
  add(KORTTIPA::table, korttipaFields(), {U("KorttiLyh;Paikka"), X("KorttiLyh")});
  add("NODE",
      {S("Node", kNode, R), S("Paikka", 5, R), I("VetoAika"), B("Beep"), I("UusintaAika"), SI("Toiminto"), SI("Toiminto1"),
       SI("Toiminto2"), S("AaniHyvaksytty", 50), S("AaniHylatty", 50), S("LcdNode", 3), S("TilastoPaikka", 5),
       S("Tuote", 15), SI("LisaaMaara"), S("Visoro", 5), S("KuittiNode", kNode)},
      {U("Node;Paikka")});
  add("NODEPA", {S("Node", kNode, R), S("Paikka", 5, R)}, {U("Node;Paikka")});
  add("AIKARYH", {S("AikaRyhma", 5, R), S("PvNro", 5, R), T("AlkuAika", R), T("LoppuAika", R)},
      {X("AikaRyhma;PvNro;AlkuAika")});
  add("ARNIMI", {S("Koodi", 5, R), S("Selite", 35, R), S("Tila", 5)}, {X("Koodi")});
  add("PVNIMI", {S("Koodi", 5, R), S("Selite", 35, R)}, {X("Koodi")});
  add("PANIMI", {S("Koodi", 5, R), S("Selite", 35, R), S("Tuote", 15)}, {U("Koodi")});
  add("KOTYYPPI", {SI("Koodi"), S("Selite", 35, R)}, {X("Koodi")});
  // The unique index on Avain is what the ON CONFLICT (Avain) clauses of WriteParamStr and
  // WriteParamInt rely on; without it those statements fail. The widths 10 and 80 match the
  // lengths to which the parameter helpers cut keys and texts, so they have to change together.
  add("PARAM", {S("Avain", 10, R), I("ArvoInt32"), S("ArvoStr", 80)}, {U("Avain")});

  // Visit and event tables.
  add(TILASTO::table, tilastoFields(kNode),
      {X("TapPvm;TapAika"), X("TapAsiNro;TapPvm;TapAika"), X("TapPaikka;TapPvm;TapAika"), X("TapYriNro;TapPvm;TapAika")});
  add("KOSEU",
      {S("KorttiLyh", 16, R), S("Paikka", 5), S("AsNo", 15, R), D("Pvm"), T("Aika"), D("VoimAlkaen"), D("VoimAsti"),
       D("EdelAlkaen"), D("EdelAsti"), I("Jaljella"), I("EdelJaljella"), FL("Hinta"), S("Tunnus", 25), S("Huom", 25),
       SI("Tyyppi")},
      {X("KorttiLyh;Pvm;Aika"), X("Pvm;Aika"), X("AsNo;Pvm;Aika")});
  add("TYOSEURA", {S("KorttiLyh", 16, R), D("Pvm"), T("Aika"), S("AsNo", 15), S("TyoMaare", 3)}, {X("KorttiLyh;Pvm;Aika")});
  add("TYOMAARE", {S("Koodi", 3, R), S("Selite", 30), I("Ohjaus"), I("Ohjaus2")}, {X("Koodi")});
  add("TYOSEUMU",
      {S("KorttiLyh", 16, R), D("Pvm", R), T("Aika", R), S("AAsno", 15), S("ATyomaare", 3), D("APvm"), T("AAika"),
       S("Kayttaja", 25), S("Selite", 100)},
      {X("KorttiLyh;Pvm;Aika")});

  // Reservation and ticket tables.
  add("VARESNIMI",
      {S("ResNo", 5, R), S("ResNimi", 35, R), S("ResPaikka", 5), I("ResSarja"), SI("ResWebNayta"), SI("ResNeeded"),
       S("ResKeskus", 5), S("ResTuote", 15), S("ResLyhenne", 25), B("ResVarOltava")},
      {X("ResNo")});
  add("VALAJI",
      {S("Koodi", 5, R), S("Lyhenne", 10), S("Selite", 35), SI("Maara"), S("Paikka", 5), FL("Hintakerroin"), S("Tuote", 15)},
      {X("Koodi")});
  add("VAOHJAAJA",
      {S("Koodi", 5, R), S("Lyhenne", 10), S("Nimi", 35), S("Osoite", 35), S("PotiNo", 5), S("PostiToimiPaikka", 25),
       S("PuhNo", 15), S("Kaytettavissa", 1)},
      {X("Koodi")});
  add("VAVUORO",
      {S("VuoroNo", 5, R), S("VuoroNoSeq", 5, R), S("ResNo", 5, R), DT("VuoroAika"), T("Kesto"), I("Maara"), S("Ohjaaja", 5),
       S("Laji", 5), S("Tyyppi", 3), S("Kausi", 4)},
      {U("Kausi;VuoroNo;VuoroNoSeq"), X("ResNo;VuoroAika")});
  // The key repeats the three key fields of VAVUORO and adds Jno, so a shift can have several
  // reservations, told apart by that number.
  add("VAVARAUS",
      {S("VuoroNo", 5, R), S("VuoroNoSeq", 5, R), I("Jno", R), S("AsNo", 15), S("AsNimi", 35), S("KorttiLyh", 16),
       S("PuhNo", 15), SI("Status"), DT("Varausaika"), DT("Kaytettyaika"), DT("AikaLeima"), S("Kausi", 4), S("Huom", 4),
       SI("KoTyyppi"), SI("Saapumatta")},
      {U("Kausi;VuoroNo;VuoroNoSeq;Jno"), X("AsNo;Status")});
  add("WEBKOODI", {S("ResNo", 5, R), S("WebKoodi", 5, R), S("WebSelite", 35), SI("WebNumero")},
      {X("ResNo;WebNumero;WebKoodi")});
  add("VAPIKA",
      {S("Node", kNode, R), S("ResNo", 5, R), T("AikaEnnen"), T("AikaJalkeen"), SI("Painike"), B("AikaVuoronLoppuun"),
       SI("Jarjestys")},
      {X("Node;Jarjestys;ResNo"), X("ResNo;Node")});
  add("LIPPUPR",
      {S("LippuNode", kNode, R), S("Node", kNode), SI("Toiminto"), SI("Toiminto1"), SI("RiviVali"), SI("TyhjaTilaLopussa")},
      {X("Node;LippuNode"), X("LippuNode;Node")});

  // Sales tables.
  add("KASTUOTE",
      {S("TKoodi", 15, R), Name("TNimi", 35, R), FL("THinta"), SI("TYriOsallistuu"), S("TAlvKo", 5), I("TTyyppi"),
       I("TMaara"), I("TAika"), SI("TMKLisa"), SI("TKKLisa"), S("TViivakoodi", 25)},
      {U("TKoodi", "IDXKoodi"), X("TNimi")});
  // KASTUOTE uses the name IDXKoodi too. That works because TableDef::index searches one table at
  // a time, and the name used in SQL is built from table and fields: KASALV_AlvKoodi here and
  // KASTUOTE_TKoodi there.
  add("KASALV", {S("AlvKoodi", 5, R), S("AlvSelite", 35), FL("AlvPros")}, {U("AlvKoodi", "IDXKoodi")});
  add("SALDOALE",
      {S("ID", 16), S("Tuote", 15), S("AsRyhma", 5), S("Luokka01", 5), S("Luokka02", 5), DT("VoimAlkaen"), DT("VoimAsti"),
       T("KloAlkaen"), T("KloAsti"), SI("Tyyppi"), FL("Hintakerroin"), FL("AleSumma"), I("Paivat")},
      {X("ID"), X("Tuote;AsRyhma;Luokka01;Luokka02;VoimAlkaen")});
  // "PrimaryKey" is only a lookup name. In this definition the index differs from a plain one by
  // its unique flag alone.
  add("LUOKAT01", {S("Koodi", 5, R), S("Selite", 35, R), B("Monivalinta", R)}, {U("Koodi", "PrimaryKey")});
  add("LUOKAT02", {S("Luokka01", 5, R), S("Koodi", 5, R), S("Selite", 35, R)},
      {U("Luokka01;Koodi", "PrimaryKey"), X("Luokka01")});
  add("ASLUOKKA", {S("Asno", 15, R), S("Luokka01", 5, R), S("Luokka02", 5, R)}, {U("Asno;Luokka01;Luokka02")});

  // Customer tables.
  add(ASIAKAS::table, asiakasFields(), {U("AsNo"), X("AsNimi")});
  add("ASIRYHMA", {S("Koodi", 5, R), S("Selite", 35, R)}, {U("Koodi")});
  add("POSTINRO", {S("PostiNo", 5, R), Name("PostiToimiPaikka", 25, R)}, {X("PostiNo"), X("PostiToimiPaikka")});
  add("ASKUVA", {S("AsNo", 15, R), N("AsKuva", F::Blob)}, {U("AsNo")});
  add("ASIYHTHE",
      {S("No", 15), S("YHNo", 6), S("Nimi", 35), S("Osasto", 35), S("Osoite1", 30), S("Osoite2", 30), S("PostiNo", 5),
       S("PostiToimipaikka", 25), S("Teksti1", 50), S("Teksti2", 50)},
      {U("No;YHNo")});
  // The second index can be found as idxAsNoAika or by its fields "AsNo;Aika", since
  // TableDef::index compares names first and field lists second.
  add("ASIMUIST",
      {S("AsNo", 15, R), S("No", 8, R), DT("Aika"), S("Tunnus", 25), S("KirjoittajaNimi", 35), S("YHNo", 6), S("YHNimi", 35),
       N("Muistio", F::Memo)},
      {U("AsNo;No"), X("AsNo;Aika", false, "idxAsNoAika")});
  add("ASIYHTEYS",
      {S("AsNo", 15, R), S("No", 8, R), DT("Aika"), S("YHPuh", 15), S("Tunnus", 25), S("Tallentaja", 35),
       S("YHOttajaTunnus", 25), S("YHOttaja", 35), S("YHNo", 6), S("YHNimi", 35), SI("YHTapa"), SI("YHTila"),
       N("Muistio", F::Memo)},
      {U("AsNo;No"), X("Aika", false, "idxAika"), X("AsNo;Aika", false, "idxAsNoAika"),
       X("AsNo;YHOttajaTunnus;Aika", false, "idxAsNoYHTunAika")});
  add("EMAILRY", {S("eMRyhma", 35, R)}, {X("eMRyhma")});
  add("EMAILOS", {S("eMRyhma", 35, R), S("eMail", 80, R), S("eMNimi", 35)}, {X("eMRyhma;eMail")});
  // No field is required and no index is unique, so this table takes rows with a missing or
  // repeated AsNo, unlike ASIAKAS.
  add("ASIAKAS1",
      {S("AsNo", 15), S("AsRyhma", 5), Name("AsNimi", 35), S("PostiNo", 5), S("PostiToimiPaikka", 25), S("KatuOsoite1", 30),
       S("KatuOsoite2", 30), S("YhteysHenkilo", 35), S("PuhNo", 15), S("Pankki", 25), S("TiliNo", 15), S("AsLasNo", 15),
       I("KassaEhto"), SI("KassaAle"), I("NettoEhto"), FL("Laskutettu"), FL("LaskutettuEdVuosi"), FL("LuottoRaja"),
       FL("LuottoKaytetty"), S("MyyjaNo", 2), S("ProvisioMyyjaNo", 2), S("Huomioitavaa1", 40), S("Huomioitavaa2", 40),
       SI("VarastoLaskuRiviNo"), SI("Lista1"), SI("Lista2"), SI("Lista3"), SI("Lista4"), SI("Lista5"), SI("Lista6"),
       SI("Lista7"), SI("Lista8"), SI("Lista9"), SI("Lista10"), S("PorausOhje", 80), S("MyyntiTiliNo", 5), B("LaskutusLisa"),
       D("SyntymaAika"), S("TerAsNo", 15), S("UusiAsNo", 15), SI("SukuPuoli"), S("AsTyyppi", 1),
       // The customer columns the physiotherapy layout lacks: a merge through
       // this table loses none of a customer's fields.
       S("Email1", 80), S("MatkaPuh", 15), SI("SaakoMarkkinoida"), DT("AikaLeima")},
      {X("AsNimi"), X("AsTyyppi;AsNo;AsNimi;PostiNo;KatuOsoite1"), X("AsTyyppi;TerAsNo", false, "idxTerAsiakas"),
       X("AsTyyppi;AsNo", false, "idxPorAsiakas")});

  // Web mirror tables.
  add("ZNetKo",
      {S("KorttiNro", 16, R), S("KorttiLyh", 16, R), S("AsNo", 15, R), S("YrNo", 15), DT("Aikaleima"), S("PinKoodi", 8),
       B("NaytaSaldoLCD")},
      {X("KorttiNro")});
  {
    // The extra field goes last, so the fields shared with KORTTIPA keep their positions. The
    // index covers the same pair as there but is not unique, so a card and place may occur more
    // than once.
    QList<FieldDef> f = korttipaFields();
    f.append(DT("AikaLeima"));
    add("ZNetKoPa", f, {X("KorttiLyh;Paikka")});
  }
  add("ZNetTila", tilastoFields(kNode), {X("TapPvm;TapAika")});
  // AsNo is indexed without the unique flag, so one customer can have several rows here, while
  // ASIAKAS allows one.
  add("ZNetAsi", {S("AsNo", 15, R),
                  S("AsRyhma", 5),
                  S("AsNimi", 35, R),
                  S("PostiNo", 5),
                  S("PostiToimiPaikka", 25),
                  S("KatuOsoite1", 30),
                  S("KatuOsoite2", 30),
                  S("YhteysHenkilo", 35),
                  S("PuhNo", 15),
                  S("Pankki", 25),
                  S("TiliNo", 15),
                  S("AsLasNo", 15),
                  FL("Laskutettu"),
                  FL("LaskutettuEdVuosi"),
                  S("Huomioitavaa1", 40),
                  S("Huomioitavaa2", 40),
                  D("SyntymaAika"),
                  S("MatkaPuh", 15),
                  S("Email1", 80),
                  DT("Aikaleima")},
      {X("AsNo")});

  // Bank reference payment tables.
  add("VIITES", {S("ViiteNo", 19, R), S("KorttiLyh", 16), S("Asno", 15), FL("Saldo"), D("LuontiPvm"), D("TulostusPvm")},
      {U("ViiteNo"), X("KorttiLyh;ViiteNo")});
  add("VIITESRI",
      {S("ViiteNo", 19, R), SI("RiviNo", R), S("Paikka", 5), S("Tuote", 15), SI("Maara"), FL("Hinta"), SI("Kasitelty")},
      {U("ViiteNo;RiviNo")});
  add("VIITESHI", viiteshiFields(), {U("ViiteNo;ArkistoTunnus")});
  add("VIITESHR", viiteshrFields(false), {U("ViiteNo;ArkistoTunnus;RiviNo")});
  {
    // Both TMP tables take the field lists of VIITESHI and VIITESHR and put Virhe at the end. The
    // fields before it have the same names and order as in those tables, and the unique keys cover
    // the same fields.
    QList<FieldDef> hi = viiteshiFields();
    hi.append(S("Virhe", 50));
    add("TMPVISHI", hi, {U("ViiteNo;ArkistoTunnus")});
    QList<FieldDef> hr = viiteshrFields(true);
    hr.append(S("Virhe", 50));
    add("TMPVISHR", hr, {U("ViiteNo;ArkistoTunnus;RiviNo")});
  }
  add("YRITYS",
      {S("Vakio", 1, R),
       S("YritysNimi", 35),
       S("YritysNimi2", 35),
       S("KatuOsoite1", 35),
       S("KatuOsoite2", 35),
       S("PostiNo", 5),
       S("PostiToimiPaikka", 25),
       S("YhteysHenkilo", 35),
       S("PuhNo", 25),
       S("FaxNo", 25),
       S("MatkaPuhNo", 25),
       S("LaskutusYhteysHenkilo", 35),
       S("AlvEhto", 20),
       FL("AlvProsentti"),
       B("OnkoVerollinen"),
       I("KassaEhto"),
       SI("KassaAle"),
       I("NettoEhto"),
       S("ValuuttaNo1", 3),
       S("ValuuttaNo2", 3),
       FL("ValuuttaKerroin"),
       B("Kerrotaan"),
       S("Valuutta1Pyoristys", 1),
       S("Valuutta2Pyoristys", 1),
       S("Email1", 80),
       S("Krnro", 10),
       S("LyTunnus", 10),
       S("Kotipaikka", 25),
       B("Lihavointi"),
       B("YhteysHenkiloTulostetaan")},
      {U("Vakio")});
  add("LASPARA",
      {S("Vakio", 1, R), S("Pankki1", 25), S("Pankki2", 25), S("Pankki3", 25), S("Tili1", 15), S("Tili2", 15),
       S("Tili3", 15)},
      {U("Vakio")});
  add("VALUUTTA",
      {S("ValuuttaNo", 3, R), S("ValuuttaNimi", 3), S("ValuuttaSelite", 25), S("MaksuValuuttaNo", 1), S("KayttoValuutta", 1),
       FL("ValuuttaKerroin")},
      {U("ValuuttaNo"), X("ValuuttaNimi;ValuuttaNo")});

  // Users and translations. The password column holds a modern hash.
  add("KAYTTAJA",
      {S("Tunnus", 25, R), S("Nimi", 35, R), S("Salasana", 255), D("LoginPvm"), T("LoginAika"), B("Admin"), SI("Oikeus")},
      {U("Tunnus")});
  add("KAANNOS",
      {S("LGKieli", 10), S("LGSovellus", 30), S("LGAvain", 120), S("LGTeksti", 255), B("LGKaytossa"), I("LGKaannetty")},
      {U("LGKieli;LGSovellus;LGAvain")});

  // The maps store positions in def.fields, so the fields must not be reordered or removed after
  // this loop. Lower-case names are keys as well, which means that two fields of a table must
  // differ by more than case.
  for (TableDef &def : t) {
    // The row id comes first in the column list, so field i is at position i + 1 when a row is
    // selected with def.columns.
    QStringList cols{kRowIdField};
    for (int i = 0; i < def.fields.size(); ++i) {
      def.byName.insert(def.fields[i].name.toLower(), i);
      def.bySpelling.insert(def.fields[i].name, i);
      cols << def.fields[i].name;
    }
    def.columns = cols.join(QStringLiteral(", "));
    // mid(1) drops the row id again, because an insert does not supply it but gets it back through
    // RETURNING. For ASIRYHMA the text becomes INSERT INTO ASIRYHMA (Koodi, Selite) VALUES (?, ?)
    // followed by RETURNING and the row id field. Values have to be bound in the order of
    // def.fields.
    const QStringList fieldNames = cols.mid(1);
    def.insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                        .arg(def.name, fieldNames.join(QStringLiteral(", ")),
                             QStringList(fieldNames.size(), QStringLiteral("?")).join(QStringLiteral(", ")), kRowIdField);
    // For example KORTTIPA_KorttiLyh_Paikka. generateBulk drops indexes by this name, so it has to
    // match the one they were created with. Two indexes over the same fields of one table would
    // get the same name.
    for (IndexDef &ix : def.indexes) ix.sqlName = def.name + QLatin1Char('_') + ix.fields.join(QLatin1Char('_'));
  }
  return t;
}

}  // namespace

// Most callers spell a name as the schema does: found without making a lower-case copy.
int TableDef::fieldIndex(const QString &f) const {
  // A spelling that is not found is tried once more in lower case, so "asnimi" still finds AsNimi;
  // an unknown name gives -1.
  const auto spelt = bySpelling.constFind(f);
  return spelt != bySpelling.cend() ? *spelt : byName.value(f.toLower(), -1);
}

const FieldDef *TableDef::field(const QString &f) const {
  // The pointer leads into this table's own list, so it is valid only as long as that list lives
  // unchanged. An unknown field gives null.
  const int i = fieldIndex(f);
  return i < 0 ? nullptr : &fields[i];
}

const IndexDef *TableDef::index(const QString &nameOrFields) const {
  // The passes go from the most exact match to the loosest: name, complete field list, leading
  // fields. Within a pass the first index in the table's list wins, so the order in build()
  // matters. In ASIYHTEYS the text "AsNo" matches no name or complete list, and the last pass
  // returns "AsNo;No" because it is listed first.
  for (const IndexDef &ix : indexes)
    if (ix.name.compare(nameOrFields, Qt::CaseInsensitive) == 0) return &ix;
  for (const IndexDef &ix : indexes)
    if (ix.fields.join(QLatin1Char(';')).compare(nameOrFields, Qt::CaseInsensitive) == 0) return &ix;
  // Leading fields of an index ("TapAsiNro;TapPvm") name that index too.
  const QString prefix = nameOrFields + QLatin1Char(';');
  // The semicolon added to the prefix makes only whole field names match: "TapPvm" finds
  // "TapPvm;TapAika", but "Tap" finds nothing.
  for (const IndexDef &ix : indexes)
    if (ix.fields.join(QLatin1Char(';')).startsWith(prefix, Qt::CaseInsensitive)) return &ix;
  return nullptr;
}

const QList<TableDef> &schemaTables() {
  // The static local is built on the first call, and the language guarantees a single
  // initialisation even when threads arrive together. The list is handed out as const and lives
  // until the program ends, so pointers from findTable can be kept.
  static const QList<TableDef> tables = build();
  return tables;
}

const TableDef *findTable(const QString &name) {
  // A plain scan that ignores case, so "znetko" finds ZNetKo. An unknown name gives null, which
  // callers have to rule out before using the result.
  for (const TableDef &t : schemaTables())
    if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
  return nullptr;
}

}  // namespace porvali::db
