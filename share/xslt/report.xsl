<?xml version="1.0" encoding="UTF-8"?>
<!-- report.htm: the availability of every reported check over the period. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:include href="common.xsl"/>

  <xsl:template match="/Reports">
    <xsl:variable name="checks" select="Summary/Check"/>
    <xsl:call-template name="doctype"/>
    <html lang="en">
      <xsl:call-template name="head"><xsl:with-param name="title">Corvane &#8211; Availability report</xsl:with-param></xsl:call-template>
      <body>
        <xsl:call-template name="banner">
          <xsl:with-param name="current" select="'report'"/>
          <xsl:with-param name="stamp" select="TimeStamp"/>
          <xsl:with-param name="subtitle" select="'Availability report'"/>
        </xsl:call-template>
        <main>
          <h1>Availability report</h1>
          <div class="period"><xsl:value-of select="@Period"/></div>
          <p class="muted">
            <xsl:if test="@Length">
              <xsl:text>Period length </xsl:text>
              <xsl:value-of select="@Length"/>
              <xsl:text>. </xsl:text>
            </xsl:if>
            <xsl:value-of select="count($checks)"/>
            <xsl:text> checks; </xsl:text>
            <xsl:value-of select="count($checks[number(substring-before(substring-after(Property[@name = 'Error']/@value, '('), '%')) &gt; 0])"/>
            <xsl:text> of them failed during the period.</xsl:text>
          </p>
          <div class="card flush">
            <xsl:choose>
              <xsl:when test="$checks">
                <table class="grid">
                  <thead><tr><th>Check</th><th>Type</th><th>Availability</th><th>Failed for</th><th>Not checked for</th></tr></thead>
                  <tbody>
                    <xsl:for-each select="$checks">
                      <xsl:variable name="failed" select="number(substring-before(substring-after(Property[@name = 'Error']/@value, '('), '%')) &gt; 0"/>
                      <xsl:variable name="description" select="Property[@name = 'Description']/@value"/>
                      <tr>
                        <xsl:if test="$failed"><xsl:attribute name="class">err</xsl:attribute></xsl:if>
                        <td class="name" data-label="Check">
                          <a href="report_item{@id}.htm">
                            <xsl:choose>
                              <xsl:when test="normalize-space($description) != ''"><xsl:value-of select="$description"/></xsl:when>
                              <xsl:otherwise><xsl:value-of select="Property[@name = 'Address']/@value"/></xsl:otherwise>
                            </xsl:choose>
                          </a>
                          <div class="desc"><xsl:value-of select="Property[@name = 'Path']/@value"/></div>
                        </td>
                        <td data-label="Type"><xsl:value-of select="Property[@name = 'Typename']/@value"/></td>
                        <td data-label="Availability" style="min-width: 140px">
                          <xsl:call-template name="availability"><xsl:with-param name="legend" select="false()"/></xsl:call-template>
                          <div class="small muted">
                            <xsl:call-template name="span-share"><xsl:with-param name="value" select="Property[@name = 'Ok']/@value"/></xsl:call-template>
                            <xsl:text>% OK</xsl:text>
                          </div>
                        </td>
                        <td data-label="Failed for">
                          <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Error']/@value"/></xsl:call-template>
                        </td>
                        <td data-label="Not checked for">
                          <xsl:call-template name="span-text"><xsl:with-param name="value" select="Property[@name = 'Stopped']/@value"/></xsl:call-template>
                        </td>
                      </tr>
                    </xsl:for-each>
                  </tbody>
                </table>
              </xsl:when>
              <xsl:otherwise><p class="muted" style="padding: 0 18px">The group holds no checks.</p></xsl:otherwise>
            </xsl:choose>
          </div>
        </main>
        <xsl:call-template name="footer"/>
      </body>
    </html>
  </xsl:template>

</xsl:stylesheet>
