-- Scaled data of the main and the configuration database for benchmarks of
-- the colour-factor fix of service pack 12.2: rows @FIRST@ to @LAST@ of a
-- series of STOCK_COLOR rows, none of which has a factor yet.
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE i INTEGER = @FIRST@;
BEGIN
  WHILE (i <= @LAST@) DO
  BEGIN
    INSERT INTO STOCK_COLOR (NumberMain, KodMaterial, KodColor, Artikul)
      VALUES (1000000 + :i, MOD(:i, 1000), MOD(:i, 40), 'A-' || :i);
    i = i + 1;
  END
END^
SET TERM ; ^
COMMIT;
