package Quivaner::Text;
# Byte decoding, text clean-up and XML escaping shared by the harvester and the service.
use strict;
use warnings;
use Encode ();
use Exporter 'import';

our @EXPORT_OK = qw(decode_page clean_line clean_address clean_block xml_text xml_block strip_html shorten);

# Latin-1 labels are read as Windows-1252, as browsers do: the C1 range holds real
# quotes and dashes on such pages far more often than control characters.
my %ALIAS = (
    'iso-8859-1' => 'cp1252', 'iso8859-1' => 'cp1252', 'latin1' => 'cp1252', 'latin-1' => 'cp1252',
    'us-ascii' => 'cp1252', 'ascii' => 'cp1252', 'windows-1252' => 'cp1252', 'l1' => 'cp1252',
);

sub declared_charset {
    my ($head) = @_;
    return lc $1 if $head =~ /\A\s*<\?xml[^>]{0,200}?encoding\s*+=\s*+["']?\s*+([A-Za-z0-9._:-]{1,40})/;
    return lc $1 if $head =~ /<meta[^>]{0,300}?charset\s*+=\s*+["']?\s*+([A-Za-z0-9._:-]{1,40})/i;
    return undef;
}

sub valid_utf8 {
    my ($bytes) = @_;
    my $copy = $bytes;
    my $chars = Encode::decode('UTF-8', $copy, Encode::FB_QUIET);
    return length($copy) == 0 ? $chars : undef;
}

# Turns the bytes of a downloaded file into characters. A byte-order mark wins; then
# text that is valid UTF-8 is read as UTF-8 whatever it declares (servers and pages often
# declare the wrong charset, and the downloader may already have re-encoded the page);
# then the declared charset; then Windows-1252. Line ends become "\n".
sub decode_page {
    my ($bytes) = @_;
    my ($text, $how);
    if ($bytes =~ s/\A\xEF\xBB\xBF//) {
        ($text, $how) = (Encode::decode('UTF-8', $bytes), 'utf-8 bom');
    } elsif ($bytes =~ s/\A\xFF\xFE//) {
        ($text, $how) = (Encode::decode('UTF-16LE', $bytes), 'utf-16le bom');
    } elsif ($bytes =~ s/\A\xFE\xFF//) {
        ($text, $how) = (Encode::decode('UTF-16BE', $bytes), 'utf-16be bom');
    } elsif ($bytes =~ /\A(?:\x00[\x09\x0A\x0D\x20-\x7E]){4}/) {
        ($text, $how) = (Encode::decode('UTF-16BE', $bytes), 'utf-16be');
    } elsif ($bytes =~ /\A(?:[\x09\x0A\x0D\x20-\x7E]\x00){4}/) {
        ($text, $how) = (Encode::decode('UTF-16LE', $bytes), 'utf-16le');
    } elsif ($bytes !~ /[\x80-\xFF]/) {
        ($text, $how) = ($bytes, 'ascii');
    } elsif (defined(my $u = valid_utf8($bytes))) {
        ($text, $how) = ($u, 'utf-8');
    } else {
        my $cs = declared_charset(substr($bytes, 0, 4096)) // '';
        $cs = $ALIAS{$cs} // $cs;
        my $enc = $cs ne '' ? Encode::find_encoding($cs) : undef;
        $enc = undef if $enc && $enc->name =~ /^utf-?8/i;    # declared UTF-8 but it is not
        $enc ||= Encode::find_encoding('cp1252');
        ($text, $how) = ($enc->decode($bytes), $enc->name);
    }
    $text =~ s/\A\x{FEFF}//;
    $text =~ s/\r\n?/\n/g;
    return wantarray ? ($text, $how) : $text;
}

my $BAD_XML = qr/[^\x09\x0A\x0D\x20-\x{D7FF}\x{E000}-\x{FFFD}\x{10000}-\x{10FFFF}]/;

# One display line: no control characters, whitespace runs become one blank.
sub clean_line {
    my ($s) = @_;
    return '' unless defined $s;
    $s =~ s/$BAD_XML//g;
    $s =~ s/[\s\x{A0}\x{2028}\x{2029}]+/ /g;
    $s =~ s/^ //;
    $s =~ s/ $//;
    return $s;
}

# An address as written: only ASCII blanks and line ends at its ends go. Other spaces
# (no-break, ideographic) are part of a path and must survive.
sub clean_address {
    my ($s) = @_;
    return '' unless defined $s;
    $s =~ s/$BAD_XML//g;
    $s =~ s/\A[ \t\r\n\f]+//;
    $s =~ s/[ \t\r\n\f]+\z//;
    return $s;
}

# A block of text that keeps its line structure.
sub clean_block {
    my ($s) = @_;
    return '' unless defined $s;
    $s =~ s/$BAD_XML//g;
    $s =~ s/\r\n?/\n/g;
    $s =~ s/[ \t]+\n/\n/g;
    $s =~ s/\n{3,}/\n\n/g;
    $s =~ s/\A\s+//;
    $s =~ s/\s+\z//;
    return $s;
}

sub shorten {
    my ($s, $max) = @_;
    return $s if length($s) <= $max;
    $s = substr($s, 0, $max);
    $s =~ s/\s+\S*\z//;
    return $s . "...";
}

# Escaped element text. The reader joins output lines without line ends, so a line end
# inside a value is written as a character reference to survive that.
sub xml_text {
    my ($s) = @_;
    $s = '' unless defined $s;
    $s =~ s/$BAD_XML//g;
    $s =~ s/&/&amp;/g;
    $s =~ s/</&lt;/g;
    $s =~ s/>/&gt;/g;
    $s =~ s/"/&quot;/g;
    $s =~ s/'/&#39;/g;
    $s =~ s/\r/&#13;/g;
    $s =~ s/\n/&#10;/g;
    $s =~ s/\t/&#9;/g;
    return $s;
}

sub xml_block { return xml_text(clean_block($_[0])) }

# Plain text of a piece of HTML (feed descriptions, show notes).
sub strip_html {
    my ($html) = @_;
    return '' unless defined $html && length $html;
    require HTML::Parser;
    my $out = '';
    my $p = HTML::Parser->new(
        api_version => 3,
        text_h      => [ sub { $out .= $_[0] }, 'dtext' ],
        start_h     => [ sub { $out .= "\n" if $_[0] =~ /^(?:br|p|div|li|tr|h\d)$/ }, 'tagname' ],
    );
    $p->ignore_elements(qw(script style template iframe object embed));
    $p->parse($html);
    $p->eof;
    return clean_block($out);
}

1;
