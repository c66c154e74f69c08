<?xml version="1.0" encoding="UTF-8"?>
<!-- The section of index.htm for one group right below the top group, made
     from the group's own document apart from the rest of the index: first a
     comment holding the group's tally (which the index takes in place of its
     checks), then the section as tree.xsl shows it.
     The shipped index shows no tally (times.js fills the counts in). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Group">
    <xsl:variable name="tally">
      <xsl:call-template name="tally"><xsl:with-param name="groups" select="."/></xsl:call-template>
    </xsl:variable>
    <xsl:comment><xsl:value-of select="$tally"/></xsl:comment>
    <xsl:apply-templates select="." mode="listed"/>
  </xsl:template>

</xsl:stylesheet>
