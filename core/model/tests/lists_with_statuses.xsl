<?xml version="1.0" encoding="UTF-8"?>
<!-- A group's page (/Group) and the index (/Checks) as they were written
     while the lists held every check's status as text: what a page must
     show once times.js has filled its marks in. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Group">
    <xsl:variable name="tally">
      <xsl:call-template name="tally"><xsl:with-param name="groups" select="."/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="class">
      <xsl:call-template name="worst"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
    </xsl:variable>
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
          <xsl:call-template name="tiles"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
          <section class="group {$class}">
            <details open="open">
              <summary>
                <h2><xsl:value-of select="@name"/></h2>
                <xsl:call-template name="counts"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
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
                <xsl:call-template name="check-table"><xsl:with-param name="checks" select="Check"/></xsl:call-template>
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

  <xsl:template match="Group" mode="line">
    <xsl:variable name="tally">
      <xsl:call-template name="tally"><xsl:with-param name="groups" select="."/></xsl:call-template>
    </xsl:variable>
    <xsl:variable name="class">
      <xsl:call-template name="worst"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
    </xsl:variable>
    <tr class="{$class}">
      <td class="name" data-label="Group"><a href="item{@id}.htm"><xsl:value-of select="@name"/></a></td>
      <td data-label="Status">
        <xsl:call-template name="status-pill">
          <xsl:with-param name="status">
            <xsl:choose>
              <xsl:when test="$class = 'err'">Error</xsl:when>
              <xsl:when test="$class = 'alert'">Alerting</xsl:when>
              <xsl:when test="$class = 'ok'">OK</xsl:when>
              <xsl:otherwise>Not checked</xsl:otherwise>
            </xsl:choose>
          </xsl:with-param>
        </xsl:call-template>
      </td>
      <td data-label="Checks">
        <b><xsl:value-of select="substring-before($tally, ' ') + substring-before(substring-after($tally, ' '), ' ')
            + substring-before(substring-after(substring-after($tally, ' '), ' '), ' ')
            + substring-before(substring-after(substring-after(substring-after($tally, ' '), ' '), ' '), ' ')"/></b>
        <xsl:call-template name="counts"><xsl:with-param name="tally" select="$tally"/></xsl:call-template>
      </td>
    </tr>
  </xsl:template>


  <xsl:template match="/Checks">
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

</xsl:stylesheet>
