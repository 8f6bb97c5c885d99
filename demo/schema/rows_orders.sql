-- Scaled data of the orders databases for benchmarks of the data fixes:
-- rows @FIRST@ to @LAST@ of a series, each one that a fix has to change:
-- a Product with its p_Razmer row of kind A (service pack 02), a k_Price
-- row (copied by 08.1), an o_Paid row with an empty VidPaid (05) and an O_K
-- row whose NORMHOUR runs through 0 ... 1199 (12.2, installation 8).
-- Order numbers start at 1000000, far from the sample rows.
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE i INTEGER = @FIRST@;
BEGIN
  WHILE (i <= @LAST@) DO
  BEGIN
    INSERT INTO Product (NOM, NumberProduct, NameProduct, Kolvo, Width, Height)
      VALUES (1000000 + :i, 1, 'Okno', 1, 1200, 1400);
    INSERT INTO p_Razmer (NOM, NumberProduct, Razmer, vid)
      VALUES (1000000 + :i, 1, MOD(:i, 50), 'A');
    INSERT INTO k_Price (Nom, NumberProduct, NumberElement, KodCapital, CostCapital)
      VALUES (1000000 + :i, 1, 1, MOD(:i, 20), 10.5);
    INSERT INTO o_Paid (NumberMain, NOM, DatePaid, Summa, VidPaid)
      VALUES (1000000 + :i, 1000000 + :i, '2023-05-01', 1000.00, '');
    INSERT INTO O_K (NumberMain, NOM, KodRab, NORMHOUR)
      VALUES (1000000 + :i, 1000000 + :i, 1, MOD(:i, 1200));
    i = i + 1;
  END
END^
SET TERM ; ^
COMMIT;
