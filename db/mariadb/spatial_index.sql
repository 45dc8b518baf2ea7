-- The spatial index on SCS_M_LINK.GEOM, for data in which every link has a
-- geometry (the sample city). A spatial index needs a NOT NULL column, which
-- the test schema leaves out so that a link without geometry can be stored.
ALTER TABLE SCS_M_LINK MODIFY GEOM LINESTRING NOT NULL, ADD SPATIAL INDEX IX_LINK_GEOM (GEOM);
