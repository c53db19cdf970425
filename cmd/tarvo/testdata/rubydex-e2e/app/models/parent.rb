class Parent
end
