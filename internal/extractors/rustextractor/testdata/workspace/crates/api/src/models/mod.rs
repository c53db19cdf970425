use std::fmt::{self, Display};
use serde::Deserialize;

#[derive(Deserialize)]
pub struct User {
    pub id: u64,
    #[serde(default = "Self::default_name")]
    pub name: String,
    #[serde(skip_serializing_if = "Option::is_none", deserialize_with = models::parse_tag)]
    pub tag: Option<String>,
    pub active: bool,
}

impl User {
    pub fn new(name: &str) -> Self {
        User { id: 0, name: name.to_string(), tag: None, active: true }
    }

    fn default_name() -> String {
        String::new()
    }

    pub fn rename(&mut self, name: &str) {
        self.rename(name);
    }
}

pub struct Point {
    x: i32,
}

impl Display for Point {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{}", self.x)
    }
}

pub struct Guard;

impl Drop for Guard {
    fn drop(&mut self) {}
}

pub struct Wrapper<T>(T);

impl<T> From<T> for Wrapper<T> {
    fn from(v: T) -> Self {
        Wrapper(v)
    }
}

pub fn parse_tag() {}

pub const LIMIT: usize = compute_limit();

const fn compute_limit() -> usize {
    8
}

pub type UserId = u64;

pub trait Store {
    fn load(&self, id: UserId) -> Option<User>;
    fn save(&self, user: &User) {
        self.load(user.id);
    }
}

extern "C" {
    fn abs(x: i32) -> i32;
}
