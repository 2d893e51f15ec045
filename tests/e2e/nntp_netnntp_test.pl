# The news gateway read by Perl's Net::NNTP: the real marlgate over JAM echoes tossed
# by crashmail and a Squish echo (the node is built by tests/e2e/news_node.py).
use strict;
use warnings;
use File::Basename qw(dirname);
use Cwd qw(abs_path);
use lib dirname(abs_path(__FILE__));
use E2EHost;
use Net::NNTP;
use POSIX qw(strftime);

my $host = start_host("news_node.py", "MgsNNTP");
my $port = $host->{port};

sub connect_nntp {
    my $n = Net::NNTP->new("127.0.0.1", Port => $port, Reader => 0, Timeout => 10)
        or die "connect: $@\n";
    return $n;
}

eval {
    my $n = connect_nntp();

    # LIST: anonymous readers see A (post) and B (read only); C is hidden.
    my $active = $n->list();
    is_eq(join(",", sort keys %$active), "EN.FIDONET,RU.FIDONET", "LIST groups");
    is_eq(join(" ", @{ $active->{"RU.FIDONET"} }), "12 1 y", "RU.FIDONET last first flag");
    is_eq(join(" ", @{ $active->{"EN.FIDONET"} }), "10 1 n", "EN.FIDONET is read-only");

    my $desc = $n->newsgroups("*.FIDONET");
    is_eq($desc->{"EN.FIDONET"}, "English echo", "LIST NEWSGROUPS");
    is_eq($desc->{"RU.FIDONET"}, "\xF2\xD5\xD3\xD3\xCB\xC1\xD1 \xDC\xC8\xC1", "Russian description in KOI8-R");

    check(!defined $n->group("SQ.ARCHIVE"), "SQ.ARCHIVE refused");
    is_eq($n->code, "411", "forbidden group code");

    my ($count, $first, $last, $name) = $n->group("EN.FIDONET");
    is_eq("$count $first $last $name", "10 1 10 EN.FIDONET", "GROUP");

    my $over = $n->xover("1-");
    is_eq(scalar(keys %$over), 10, "XOVER 1- covers the group");
    is_eq($over->{7}[0], "Topic 7: FidoNet over NNTP", "XOVER subject");
    is_eq($over->{7}[1], '"Mary Jones" <mary@example.com>', "XOVER from with REPLYADDR");
    is_eq($over->{5}[3], '<area.EN.FIDONET.5@fidonet.org>', "XOVER id of a message without MSGID");
    my $wide = $n->xover([1, 2000000000]);
    is_eq(scalar(keys %$wide), 10, "XOVER 1-2000000000");

    # ARTICLE by number: the dot line survives the round trip.
    my $article = $n->article(3);
    my $text = join("", @$article);
    my ($head, $body) = split /\n\n/, $text, 2;
    check($head =~ /^Message-ID: <6e000003\@p0\.f1\.n5020\.z2\.fidonet\.org>$/m, "ARTICLE 3 Message-ID");
    check($body =~ /^A line with a single dot follows:\n\.\n\.leading dot\n\.\.two dots\nend\n/, "dot lines kept");

    # ARTICLE, HEAD, BODY and STAT by Message-ID.
    my $by_id = $n->article('<6e000003@p0.f1.n5020.z2.fidonet.org>');
    is_eq(join("", @{ $by_id // [] }), $text, "ARTICLE by Message-ID");
    my $h = join("", @{ $n->head(7) // [] });
    check($h =~ /^X-Mailer: Demo Mailer 1\.0$/m, "RFC- kludge shown as header");
    check($h =~ /^Newsgroups: EN\.FIDONET$/m, "Newsgroups header");
    my $b = $n->body('<area.EN.FIDONET.5@fidonet.org>');
    check(defined $b && $b->[2] eq "This is message 5 of the English demo echo.\n", "BODY by made-up Message-ID");
    is_eq(scalar $n->nntpstat(4), '<6e000004@p0.f1.n5020.z2.fidonet.org>', "STAT");
    check(!defined $n->article(99), "missing article");
    is_eq($n->code, "423", "missing article code");

    # NEXT and LAST from the current article.
    $n->nntpstat(1);
    is_eq(scalar $n->next(), '<6e000002@p0.f1.n5020.z2.fidonet.org>', "NEXT");
    is_eq(scalar $n->last(), '<6e000001@p0.f1.n5020.z2.fidonet.org>', "LAST");
    check(!defined $n->last(), "LAST at the first article");
    is_eq($n->code, "422", "LAST at the first article code");

    my $numbers = $n->listgroup("RU.FIDONET");
    is_eq(join(",", @{ $numbers // [] }), join(",", 1 .. 12), "LISTGROUP");

    # NEWNEWS: crashmail stamped the arrival at the toss.
    my $ids = $n->newnews(time() - 3600, "RU.FIDONET");
    is_eq(scalar(@{ $ids // [] }), 12, "NEWNEWS since an hour ago");
    my $none = $n->newnews(time() + 86400, "RU.FIDONET");
    is_eq(scalar(@{ $none // [] }), 0, "NEWNEWS since tomorrow");

    # AUTHINFO with the users file: CP1251 for the ANSI user, all three groups.
    check(!$n->authinfo("Ivan Petrov", "wrong"), "wrong password refused");
    is_eq($n->code, "481", "wrong password code");
    check($n->authinfo("Ivan Petrov", "secret"), "login accepted");
    my $all = $n->list();
    is_eq(join(",", map { "$_=" . $all->{$_}[2] } sort keys %$all),
          "EN.FIDONET=y,RU.FIDONET=y,SQ.ARCHIVE=y", "LIST after login");
    $n->group("RU.FIDONET");
    my $ansi = $n->body(1);
    # "Привет, Пётр!" in CP1251
    is_eq($ansi->[0], "\xCF\xF0\xE8\xE2\xE5\xF2, \xCF\xB8\xF2\xF0!\n", "ANSI user's body");

    my ($sc, $sf, $sl) = $n->group("SQ.ARCHIVE");
    is_eq("$sc $sf $sl", "6 1 6", "Squish echo GROUP");
    my $sh = join("", @{ $n->head(2) // [] });
    check($sh =~ /^References: <5f000001\@p0\.f1\.n5020\.z2\.fidonet\.org>$/m, "Squish References");
    check($sh =~ /^Path SEEN-BY: 5020\/1 9999$/m, "SEEN-BY as Path line");
    $n->quit;

    my $anon = connect_nntp();
    $anon->group("RU.FIDONET");
    my $koi = $anon->body(1);
    is_eq($koi->[0], "\xF0\xD2\xC9\xD7\xC5\xD4, \xF0\xA3\xD4\xD2!\n", "anonymous reader's body in KOI8-R");
    $anon->quit;
};
finish($host, $@);
