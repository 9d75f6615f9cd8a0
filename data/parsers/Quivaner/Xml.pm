package Quivaner::Xml;
# Safe XML reading: no network, no external DTD, no entity expansion, and recovery from
# broken markup so that a slightly wrong feed still yields its links.
use strict;
use warnings;
use Encode ();
use XML::LibXML;
use HTML::Entities ();
use Exporter 'import';

our @EXPORT_OK = qw(parse_xml kids kid kid_text attr root_name base_of);

my %XML_ENTITY = map { $_ => 1 } qw(amp lt gt quot apos);

sub _entity {
    my ($name) = @_;
    return "&$name;" if $XML_ENTITY{$name};
    my $c = $HTML::Entities::entity2char{$name};
    return defined $c ? '&#' . ord($c) . ';' : "&amp;$name;";
}

sub parse_xml {
    my ($text) = @_;
    # The text is already decoded; a declaration naming another charset would mislead libxml.
    $text =~ s/\A(\s*+<\?xml\b[^>]{0,200}?)(?<=\s)encoding\s*+=\s*+(["'])[^"']*+\2/$1/;
    # Feeds and playlists need no document type: dropping it leaves no entity that could
    # read a file or grow without bound.
    drop_doctypes(\$text);
    # Bare ampersands and HTML's named entities are common in hand-made files.
    $text =~ s/&(?!(?:[A-Za-z][A-Za-z0-9]{0,31}|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});)/&amp;/g;
    $text =~ s/&([A-Za-z][A-Za-z0-9]{0,31});/_entity($1)/ge;
    # Comments are never read. libxml's recovery from a comment that does not close
    # searches the rest of the file once for every "<!--" in it, so they go here: the
    # ones after the last "-->" cannot close and are taken as text.
    my $last = rindex($text, '-->');
    substr($text, $last < 0 ? 0 : $last) =~ s/<!--/&lt;!--/g;
    $text =~ s/<!--.*?-->//gs;
    my $bytes  = Encode::encode('UTF-8', $text);
    my $parser = XML::LibXML->new(
        recover           => 2,
        no_network        => 1,
        load_ext_dtd      => 0,
        expand_entities   => 0,
        expand_xinclude   => 0,
        no_cdata          => 1,
        suppress_errors   => 1,
        suppress_warnings => 1,
    );
    my $doc;
    {
        # The binding describes every error of the recovering parse with the text of its
        # line, which on a file of one long line full of errors takes quadratic time. The
        # errors are never shown, so they are not collected.
        no warnings 'redefine';
        local *XML::LibXML::Error::_callback_error = sub { return $_[1] };
        # A block eval only catches the parser's exception; nothing read is ever evaluated.
        eval { $doc = $parser->parse_string($bytes); 1 } or return undef;
    }
    return undef unless $doc && $doc->documentElement;
    return $doc;
}

# Drops the document types of a text (given by reference): each from "<!DOCTYPE" to the ">"
# after its internal subset. Of one that does not close before the next one only the part
# up to its first ">" goes, so that no entity declaration is left inside a document type.
# The text is cut at each of them and built anew: removing them one by one from a text
# with wide characters takes quadratic time.
sub drop_doctypes {
    my ($s) = @_;
    return unless $$s =~ /<!DOCTYPE\b/i;
    my ($out, @rest) = split /<!DOCTYPE\b/i, $$s, -1;
    for my $chunk (@rest) {
        $chunk =~ s/\A[^\[>]*+(?:\[.*?\]\s*+)?>//s or $chunk =~ s/\A[^>]*+>//;
        $out .= $chunk;
    }
    $$s = $out;
}

# Child elements by local name (namespace prefixes differ from feed to feed); a namespace
# pattern narrows the match where the same local name means two things.
sub kids {
    my ($node, $local, $ns) = @_;
    return () unless $node;
    my @r;
    for my $c ($node->childNodes) {
        next unless $c->nodeType == XML_ELEMENT_NODE;
        next unless lc($c->localname) eq lc($local);
        next if defined $ns && ($c->namespaceURI // '') !~ $ns;
        push @r, $c;
    }
    return @r;
}

sub kid { (kids(@_))[0] }

sub kid_text {
    my $k = kid(@_);
    return $k ? $k->textContent : '';
}

# Attribute by name, without regard to case.
sub attr {
    my ($node, $name) = @_;
    return '' unless $node && $node->nodeType == XML_ELEMENT_NODE;
    for my $a ($node->attributes) {
        next unless $a && $a->nodeType == XML_ATTRIBUTE_NODE;
        return $a->value if lc($a->localname) eq lc($name);
    }
    return '';
}

# Name of the first element of a document, lower case, without prefix.
sub root_name {
    my ($text) = @_;
    my $head = substr($text, 0, 65536);
    $head =~ s/<\?.*?\?>//gs;
    $head =~ s/<!--.*?-->//gs;
    $head =~ s/<!\[CDATA\[.*?\]\]>//gs;
    drop_doctypes(\$head);
    return $head =~ /<\s*(?:[\w.-]+:)?([\w.-]+)/ ? lc $1 : '';
}

# xml:base of a node and its ancestors, resolved against the page address.
sub base_of {
    my ($node, $page) = @_;
    my @bases;
    for (my $n = $node; $n && $n->nodeType == XML_ELEMENT_NODE; $n = $n->parentNode) {
        my $b = $n->getAttributeNS('http://www.w3.org/XML/1998/namespace', 'base');
        unshift @bases, $b if defined $b && $b ne '';
    }
    require URI;
    my $base = defined $page && $page ne '' ? eval { URI->new($page) } : undef;
    for my $b (@bases) {
        # a base the address library cannot take is passed over
        my $next = eval { $base ? URI->new_abs($b, $base) : URI->new($b) };
        $base = $next if $next;
    }
    return $base;
}

1;
