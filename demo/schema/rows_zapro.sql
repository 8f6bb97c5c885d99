-- Scaled data of the Zapro database for benchmarks of the quantity
-- conversion of service pack 08.4: rows @FIRST@ to @LAST@ of a series of
-- stock rows with fractional quantities.
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE i INTEGER = @FIRST@;
BEGIN
  WHILE (i <= @LAST@) DO
  BEGIN
    INSERT INTO Zapro (NumberMain, KodMaterial, NumberStock, Quantity, Unit_Zapro)
      VALUES (1000000 + :i, MOD(:i, 1000), 1, :i / 4.0, 'm');
    i = i + 1;
  END
END^
SET TERM ; ^
COMMIT;
