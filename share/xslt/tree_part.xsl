<?xml version="1.0" encoding="UTF-8"?>
<!-- The section of index.htm for one group right below the top group, made
     from the group's own document apart from the rest of the index, as
     tree.xsl shows it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Group">
    <xsl:apply-templates select="." mode="listed"/>
  </xsl:template>

</xsl:stylesheet>
