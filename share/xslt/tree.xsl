<?xml version="1.0" encoding="UTF-8"?>
<!-- index.htm: every group and check of the tree; times.js fills in their statuses. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Checks">
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head"><xsl:with-param name="title" select="'Corvane &#8211; Network status'"/></xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'overview'"/>
          <xsl:with-param name="live" select="true()"/>
          <xsl:with-param name="logs" select="Logs/Log"/>
        </xsl:call-template>
        <main>
          <xsl:call-template name="noscript"/>
          <xsl:call-template name="tile-marks"><xsl:with-param name="id" select="Group/@id"/></xsl:call-template>
          <xsl:apply-templates select="Group" mode="listed"/>
        </main>
        <xsl:call-template name="footer"><xsl:with-param name="live" select="true()"/></xsl:call-template>
      </body>
    </html>
  </xsl:template>

  <!-- A group whose section was made apart (tree_part.xsl, on the group's
       own document, on another thread): the program puts it in place of
       this mark. -->
  <xsl:template match="Group[@part]" mode="listed">
    <xsl:comment>part <xsl:value-of select="@part"/></xsl:comment>
  </xsl:template>

</xsl:stylesheet>
