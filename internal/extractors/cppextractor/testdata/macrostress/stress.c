/* Each level doubles its argument: expanded naively, F1 grows to 2^32 tokens. */
#define F1(x) F2(x x)
/* The argument arrives already doubled and is doubled again, so a token given to F1 reaches F3 as
   four. */
#define F2(x) F3(x x)
#define F3(x) F4(x x)
#define F4(x) F5(x x)
#define F5(x) F6(x x)
#define F6(x) F7(x x)
#define F7(x) F8(x x)
#define F8(x) F9(x x)
#define F9(x) F10(x x)
#define F10(x) F11(x x)
#define F11(x) F12(x x)
#define F12(x) F13(x x)
#define F13(x) F14(x x)
#define F14(x) F15(x x)
#define F15(x) F16(x x)
#define F16(x) F17(x x)
#define F17(x) F18(x x)
#define F18(x) F19(x x)
#define F19(x) F20(x x)
#define F20(x) F21(x x)
#define F21(x) F22(x x)
#define F22(x) F23(x x)
#define F23(x) F24(x x)
#define F24(x) F25(x x)
#define F25(x) F26(x x)
#define F26(x) F27(x x)
#define F27(x) F28(x x)
#define F28(x) F29(x x)
#define F29(x) F30(x x)
#define F30(x) F31(x x)
#define F31(x) F32(x x)
#define F32(x) F33(x x)
#define F33(x) F34(x x)
#define F34(x) F35(x x)
#define F35(x) F36(x x)
#define F36(x) F37(x x)
#define F37(x) F38(x x)
#define F38(x) F39(x x)
#define F39(x) F40(x x)
/* F41 is no macro, so the chain ends here and its name stays in the text. A token that enters at
   F38 arrives as eight. */
#define F40(x) F41(x x)
/* A macro's own name is not expanded again while its result is rescanned, so SELF(handler) stops
   at `SELF(handler) handler`. */
#define SELF(x) SELF(x) x
#define PING PONG
/* PING becomes PONG, which becomes PING again; that one is left alone, so the cycle ends. */
#define PONG PING

static void handler(void) {}

F1(handler);
SELF(handler);
/* The initializer is still the word PING after expansion. */
int ping = PING;
