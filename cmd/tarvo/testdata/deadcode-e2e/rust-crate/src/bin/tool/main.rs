// The crate's program, built beside its library.
fn main() {
    println!("{}", kit::public_api());
}

// Dead: a program's items are nobody's API, public or not.
pub fn stale_flag() -> bool {
    false
}
