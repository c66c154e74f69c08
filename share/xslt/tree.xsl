<?xml version="1.0" encoding="UTF-8"?>
<!-- index.htm: every group and check of the tree with its status. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Checks">
    <!-- Counted once for the tiles and the top group. -->
    <xsl:variable name="tally">
      <xsl:call-template name="tally"><xsl:with-param name="groups" select="Group"/></xsl:call-template>
    </xsl:variable>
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
          <xsl:call-template name="tiles"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
          <xsl:apply-templates select="Group" mode="tree">
            <xsl:with-param name="tally" select="$tally"/>
          </xsl:apply-templates>
        </main>
        <xsl:call-template name="footer"><xsl:with-param name="live" select="true()"/></xsl:call-template>
      </body>
    </html>
  </xsl:template>

  <!-- A group whose section was made apart (tree_part.xsl, on the group's
       own document, on another thread): the program puts it in place of
       this mark. -->
  <xsl:template match="Group[@part]" mode="tree">
    <xsl:comment>part <xsl:value-of select="@part"/></xsl:comment>
  </xsl:template>

</xsl:stylesheet>
