// Visiting a variant with one lambda per alternative:
//   std::visit(overloaded{[](A&) {...}, [](B&) {...}}, v);
#pragma once

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;
