<?xml version="1.0" encoding="UTF-8"?>
<!-- item<id>.htm of a group: its own checks and a line for each group in it. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <!-- The counts and colours that change with the statuses are filled in
       by times.js (see common.xsl's noscript). -->
  <xsl:template match="/Group">
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head">
        <xsl:with-param name="title" select="concat('Corvane &#8211; ', @name)"/>
      </xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'group'"/>
          <xsl:with-param name="live" select="true()"/>
        </xsl:call-template>
        <main>
          <div class="crumbs">
            <a href="index.htm">Overview</a><span class="sep">&#8250;</span><xsl:value-of select="@name"/>
          </div>
          <xsl:call-template name="noscript"/>
          <xsl:call-template name="tile-marks"><xsl:with-param name="id" select="@id"/></xsl:call-template>
          <section class="group" data-worst="{@id}">
            <details open="open">
              <summary>
                <h2><xsl:value-of select="@name"/></h2>
                <xsl:call-template name="count-marks"><xsl:with-param name="id" select="@id"/></xsl:call-template>
              </summary>
              <xsl:if test="Group">
                <table class="grid">
                  <thead><tr><th>Group</th><th>Status</th><th>Checks</th></tr></thead>
                  <tbody>
                    <xsl:apply-templates select="Group" mode="line"/>
                  </tbody>
                </table>
              </xsl:if>
              <xsl:if test="Check">
                <xsl:call-template name="listed-table"><xsl:with-param name="checks" select="Check"/></xsl:call-template>
              </xsl:if>
              <xsl:if test="not(Check) and not(Group)">
                <div class="empty">No checks in this group.</div>
              </xsl:if>
            </details>
          </section>
        </main>
        <xsl:call-template name="footer"><xsl:with-param name="live" select="true()"/></xsl:call-template>
      </body>
    </html>
  </xsl:template>

  <!-- A group inside this one: one line, its colour, pill and counts left to times.js. -->
  <xsl:template match="Group" mode="line">
    <tr data-worst="{@id}">
      <td class="name" data-label="Group"><a href="item{@id}.htm"><xsl:value-of select="@name"/></a></td>
      <td data-label="Status" data-pill="{@id}"></td>
      <td data-label="Checks">
        <b data-sum="{@id}"></b>
        <xsl:call-template name="count-marks"><xsl:with-param name="id" select="@id"/></xsl:call-template>
      </td>
    </tr>
  </xsl:template>

</xsl:stylesheet>
