<?xml version="1.0" encoding="UTF-8"?>
<!-- index.wml: the status of every check for a small device, one card per group. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">

  <xsl:output method="xml" encoding="UTF-8" indent="yes"
              doctype-public="-//WAPFORUM//DTD WML 1.1//EN" doctype-system="http://www.wapforum.org/DTD/wml_1.1.xml"/>

  <xsl:template match="/Checks">
    <wml>
      <card id="main" title="Corvane">
        <p>
          <b>Checks: <xsl:value-of select="count(Group//Check)"/></b><br/>
          <xsl:text>OK </xsl:text><xsl:value-of select="count(Group//Check[Status/@value = 'OK'])"/>
          <xsl:text>, error </xsl:text><xsl:value-of select="count(Group//Check[Status/@value = 'Error' or Status/@value = 'Alerting'])"/><br/>
          <small><xsl:value-of select="normalize-space(TimeStamp)"/></small>
        </p>
        <p>
          <xsl:for-each select="Group//Group | Group">
            <a href="#g{@id}"><xsl:value-of select="@name"/></a>
            <xsl:if test=".//Check[Status/@value = 'Error' or Status/@value = 'Alerting']"> (!)</xsl:if>
            <br/>
          </xsl:for-each>
        </p>
      </card>
      <xsl:for-each select="Group//Group | Group">
        <card id="g{@id}" title="{@name}">
          <p>
            <xsl:for-each select="Check">
              <xsl:choose>
                <xsl:when test="Status/@value = 'OK'">[OK] </xsl:when>
                <xsl:when test="Status/@value = 'Error' or Status/@value = 'Alerting'">[ERR] </xsl:when>
                <xsl:otherwise>[--] </xsl:otherwise>
              </xsl:choose>
              <xsl:variable name="address" select="Property[@name = 'Address']/@value"/>
              <xsl:choose>
                <xsl:when test="normalize-space($address) != ''"><xsl:value-of select="$address"/></xsl:when>
                <xsl:otherwise>NewItem</xsl:otherwise>
              </xsl:choose>
              <br/>
            </xsl:for-each>
            <xsl:if test="not(Check)">No checks.<br/></xsl:if>
            <a href="#main">Back</a>
          </p>
        </card>
      </xsl:for-each>
    </wml>
  </xsl:template>

</xsl:stylesheet>
