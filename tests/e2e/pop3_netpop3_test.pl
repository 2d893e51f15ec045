# The mail-out gateway read by Perl's Net::POP3: the real marlgate over netmail
# tossed by crashmail (the node is built by tests/e2e/pop3_node.py).
use strict;
use warnings;
use utf8;
use File::Basename qw(dirname);
use Cwd qw(abs_path);
use lib dirname(abs_path(__FILE__));
use E2EHost;
use Net::POP3;
use Encode qw(encode);
use Time::HiRes qw(sleep);

my $host = start_host("pop3_node.py", "MgsPOP3", quiet => 1);
my $port = $host->{port};

sub connect_pop { return Net::POP3->new("127.0.0.1", Port => $port, Timeout => 10) || die "connect\n"; }
sub subject_of {
    my ($lines) = @_;
    for (@$lines) { return $1 if /^Subject: (.*?)\r?\n$/; }
    return undef;
}

# Petr reads ANSI: his one letter, its size as sent, TOP and UIDL.
{
    my $pop = connect_pop();
    my $count = $pop->login("Petr", "petrpw");
    is_eq($count + 0, 1, "Petr has one letter");
    my $list = $pop->list;
    my $letter = $pop->get(1);
    # Net::POP3 hands lines over with LF alone; each went out with CR LF.
    my $size = 0;
    $size += length($_) + 1 for @$letter;
    is_eq($size, $list->{1}, "LIST size is what RETR sends");
    my $body = join("", @$letter);
    check(index($body, encode("cp1251", "Текст для Петра") . "\n") >= 0, "Petr's text in CP1251");
    my $head = $pop->top(1, 0);
    is_eq($head->[-1], "\n", "TOP 0 ends with the empty line");
    my $uidl = $pop->uidl(1);
    check(defined $uidl && $uidl =~ /^[0-9a-f]{40}$/, "UIDL of the letter: " . ($uidl // 'undef'));
    $pop->quit;
}

# Ivan: only his letters; DELE then RSET, and DELE with a dropped connection,
# delete nothing; a second session waits for the first.
{
    my $pop = connect_pop();
    my $count = $pop->login("Ivan", "ivanpw");
    is_eq($count + 0, 5, "Ivan has five letters");
    my @subjects = map { subject_of($pop->top($_, 0)) } 1 .. $count;
    is_eq(join("|", @subjects[1 .. 4]), "With replyaddr|report.txt|passwd|No msgid", "Ivan's subjects");
    my $second = connect_pop();
    my $refused = $second->login("ivan", "ivanpw");
    check(!defined $refused, "a second session of Ivan is refused");
    is_eq($second->message, "Unable to lock maildrop\n", "refusal text");
    $second->quit;
    $pop->delete(2);
    $pop->reset;
    $pop->quit;
    $pop = connect_pop();
    is_eq($pop->login("Ivan", "ivanpw") + 0, 5, "RSET undid the mark");
    $pop->delete(1);
    close($pop);  # dropped without QUIT
    $pop = connect_pop();
    my $again;
    for (1 .. 50) { $again = $pop->login("Ivan", "ivanpw"); last if defined $again; $pop->quit; sleep 0.1; $pop = connect_pop(); }
    is_eq(($again // 0) + 0, 5, "a dropped connection deletes nothing");
    $pop->quit;
}

# Refused logins.
{
    my $pop = connect_pop();
    check(!defined $pop->login("Ivan", "nope"), "wrong password refused");
    is_eq($pop->message, "Invalid password\n", "wrong password text");
    $pop->quit;
}

finish($host, undef);
